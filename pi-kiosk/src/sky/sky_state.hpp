#pragma once
// One sky snapshot: what stands above the observer's horizon at one instant.
// A snapshot owns all of its data, so it stays valid whatever happens to the catalogues later.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ambrelis/core/observer.hpp"

namespace ambrelis::kiosk {

struct CelestialDto {
    std::string body;
    double altitude_deg;
    double azimuth_deg;
};

struct StarDto {
    std::int32_t hip;
    std::optional<std::string> name;
    double mag;
    double altitude_deg;
    double azimuth_deg;
};

struct SatelliteDto {
    std::string name;
    double altitude_deg;
    double azimuth_deg;
};

struct SkyState {
    core::Observer observer;
    std::vector<CelestialDto> celestials;
    std::vector<StarDto> stars;            // brightest first
    std::vector<SatelliteDto> satellites;  // catalogue order
    std::size_t tle_count;
    std::chrono::system_clock::time_point timestamp{};  // when it was finished
    double compute_s = 0.0;                             // how long computing it took
};

}  // namespace ambrelis::kiosk
