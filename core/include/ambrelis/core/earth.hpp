#pragma once
// The Earth as the core models it: the WGS-84 ellipsoid for the observer's place, and the WGS-84
// radius and gravitational parameter that the propagator's gravity model also uses (one source).

#include "ambrelis/sgp4/earth_models.hpp"

namespace ambrelis::core {

inline constexpr double kEarthEquatorialRadiusKm = sgp4::wgs84_constants.radius_km;
inline constexpr double kEarthMuKm3PerS2 = sgp4::wgs84_constants.mu_km3_s2;

// WGS-84 flattening, and the square of the ellipsoid's eccentricity, e^2 = f (2 - f).
inline constexpr double kEarthFlattening = 1.0 / 298.257223563;
inline constexpr double kEarthEccentricitySquared = kEarthFlattening * (2.0 - kEarthFlattening);

static_assert(kEarthEquatorialRadiusKm == 6378.137);
static_assert(kEarthEccentricitySquared == 0.0066943799901413165);
static_assert(1.0 - kEarthEccentricitySquared == 0.9933056200098587);

}  // namespace ambrelis::core
