#pragma once
// Topocentric apparent places of the Sun, the Moon and the planets from ERFA, for the almanac's
// searches. Internal to the core.
//
// Sources (ERFA, the IAU SOFA algorithms): the Earth from eraEpv00 (Bretagnon & Francou VSOP87
// fit), the planets from eraPlan94 (Simon et al. 1994), the Moon from eraMoon98 (Meeus's ELP
// series); IAU 2006/2000A precession-nutation (eraXys06a), annual and diurnal aberration and light
// deflection (eraAtciq), Earth rotation (eraEra00) and the observer's place (eraApco, eraAtioq).
// UT1 is taken as UTC and polar motion as zero. No refraction: the standard altitudes of rise and
// set include it.

#include <array>

#include <erfa.h>
#include <erfam.h>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/observer.hpp"

namespace ambrelis::core::detail {

// Where one body stands for the observer.
struct TopocentricPlace {
    double altitude_deg;       // of the body's centre, unrefracted
    double azimuth_deg;        // [0, 360), north through east
    double hour_angle_deg;     // (-180, 180], west positive
    double distance_au;        // from the observer
    std::array<double, 3> geocentric_au;  // from the Earth's centre, ICRS axes, geometric
};

// Precession-nutation held fixed over a search window (the CIP moves under 0.1 arcsecond in a day):
// X, Y and s of the IAU 2006/2000A model at `jd_utc`.
struct PoleAt {
    double x_rad;
    double y_rad;
    double s_rad;
};
PoleAt pole_at(double jd_utc);

// The sky at one instant for one observer; build once per instant and ask for each body.
class SkyAt {
public:
    SkyAt(const Observer& observer, const PoleAt& pole, double jd_utc);
    TopocentricPlace place(Body body) const;
    // The Earth's heliocentric position at this instant (au, ICRS axes).
    const std::array<double, 3>& earth_heliocentric_au() const { return earth_helio_au_; }
    double tt_jd() const { return tt1_ + tt2_; }

private:
    double tt1_ = 0.0;
    double tt2_ = 0.0;
    std::array<double, 3> earth_helio_au_{};
    std::array<double, 3> observer_geo_au_{};
    eraASTROM astrom_{};
};

// Geocentric ICRS position of the Moon (au) at a TT Julian date (eraMoon98).
std::array<double, 3> moon_geocentric_au(double tt_jd);
// Heliocentric ICRS position of the Earth (au) at a TT Julian date (eraEpv00).
std::array<double, 3> earth_heliocentric_au(double tt_jd);
// TT Julian date of a UTC one (leap seconds from ERFA's table; its last value beyond the table).
double tt_from_utc(double jd_utc);

}  // namespace ambrelis::core::detail

namespace ambrelis::core::detail {
// ERFA's planet number (eraPlan94) of Mercury (1), Venus (2), Mars (4), Jupiter (5), Saturn (6); 0
// for the Sun and the Moon.
int plan94_number(Body body);

// Horizontal parallax (degrees) of a body at this distance from the Earth's centre (au): the
// angle the Earth's equatorial radius (WGS-84) subtends there.
double horizontal_parallax_deg(double geocentric_distance_au);
}  // namespace ambrelis::core::detail
