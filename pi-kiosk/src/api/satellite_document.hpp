#pragma once
// The JSON document of GET /api/v1/satellites/:name: which satellite, how old its element set is,
// and where it stands now.
//
// {"name":..,"catalog_number":..,"epoch_utc":..,"epoch_age_days":..,"now_utc":..,
//  "altitude_deg":..|null,"azimuth_deg":..|null,"range_km":..|null,"sunlit":..|null,"shadow":..|null}
// Members in this order; instants as whole UTC seconds; angles and the range to one decimal; the
// shadow "sunlit", "penumbra" or "umbra" ("sunlit" true only for the first). The position members
// are null when the propagation fails at that instant.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ambrelis/core/shadow.hpp"

namespace ambrelis::kiosk::api {

// Where a satellite is seen from the observer at one instant.
struct SatellitePosition {
    double altitude_deg;  // [-90, 90]
    double azimuth_deg;   // [0, 360), from north through east
    double range_km;      // from the observer
    core::Illumination illumination;
};

struct SatelliteNow {
    std::string name;
    std::int32_t catalog_number;
    std::chrono::system_clock::time_point epoch;
    double epoch_age_days;  // now minus the epoch
    std::chrono::system_clock::time_point now;
    std::optional<SatellitePosition> position;  // none when the propagation fails now
};

// "sunlit", "penumbra" or "umbra".
std::string_view illumination_name(core::Illumination illumination);

std::string satellite_document(const SatelliteNow& satellite);

}  // namespace ambrelis::kiosk::api
