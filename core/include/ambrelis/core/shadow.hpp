#pragma once
// Whether a satellite is in the Earth's shadow: the shadow as two cones tangent to the Earth and the
// Sun (a spherical Earth of the equatorial radius, no atmosphere), the umbra converging behind the
// Earth and the penumbra widening around it.

#include <array>
#include <cstdint>

#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

enum class Illumination : std::uint8_t {
    Sunlit,    // the whole Sun's disc in view
    Penumbra,  // part of it hidden by the Earth (also beyond the umbra's apex, where the Earth
               // covers the middle of the disc)
    Umbra,     // all of it hidden
};

// Radius of the Sun's disc, km.
inline constexpr double kSunRadiusKm = 696000.0;

// The shadow at a satellite's geocentric position, given the Sun's, on the same axes (km). Only the
// night side counts (the satellite behind the plane through the Earth's centre square to the Sun):
// the slivers of the cones on the day side lie within 30 km of the ground.
Illumination earth_shadow(const std::array<double, 3>& satellite_km, const std::array<double, 3>& sun_km);

// The same for a TEME position (km) at an instant, with the Sun of the core's solar theory.
Illumination satellite_illumination(const std::array<double, 3>& satellite_teme_km, Time t);

}  // namespace ambrelis::core
