#include "ambrelis/core/shadow.hpp"

#include <cmath>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/earth.hpp"

namespace ambrelis::core {

namespace {

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// tan of the angle whose sine is s.
double tan_of_asin(double s) { return s / std::sqrt(1.0 - s * s); }

}  // namespace

Illumination earth_shadow(const std::array<double, 3>& satellite_km, const std::array<double, 3>& sun_km) {
    const double sun_distance_km = std::sqrt(dot(sun_km, sun_km));
    // The shadow's axis, from the Earth's centre away from the Sun.
    const std::array<double, 3> axis{-sun_km[0] / sun_distance_km, -sun_km[1] / sun_distance_km,
                                     -sun_km[2] / sun_distance_km};
    const double behind_km = dot(satellite_km, axis);
    if (!(behind_km > 0.0)) {
        return Illumination::Sunlit;
    }
    const std::array<double, 3> off_axis{satellite_km[0] - behind_km * axis[0], satellite_km[1] - behind_km * axis[1],
                                         satellite_km[2] - behind_km * axis[2]};
    const double from_axis_km = std::sqrt(dot(off_axis, off_axis));

    // Umbra: the cone tangent to both spheres on the same side, apex behind the Earth at
    // R_earth d / (R_sun - R_earth), half-angle asin((R_sun - R_earth) / d).
    const double umbra_apex_km = kEarthEquatorialRadiusKm * sun_distance_km / (kSunRadiusKm - kEarthEquatorialRadiusKm);
    const double umbra_radius_km =
        (umbra_apex_km - behind_km) * tan_of_asin((kSunRadiusKm - kEarthEquatorialRadiusKm) / sun_distance_km);
    if (from_axis_km < umbra_radius_km) {
        return Illumination::Umbra;
    }
    // Penumbra: the cone tangent to both on opposite sides, apex between the Earth and the Sun at
    // R_earth d / (R_sun + R_earth) from the Earth, half-angle asin((R_sun + R_earth) / d).
    const double penumbra_apex_km =
        kEarthEquatorialRadiusKm * sun_distance_km / (kSunRadiusKm + kEarthEquatorialRadiusKm);
    const double penumbra_radius_km =
        (penumbra_apex_km + behind_km) * tan_of_asin((kSunRadiusKm + kEarthEquatorialRadiusKm) / sun_distance_km);
    return from_axis_km < penumbra_radius_km ? Illumination::Penumbra : Illumination::Sunlit;
}

Illumination satellite_illumination(const std::array<double, 3>& satellite_teme_km, Time t) {
    return earth_shadow(satellite_teme_km, sun_position_km(t));
}

}  // namespace ambrelis::core
