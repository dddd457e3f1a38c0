#pragma once
// The almanac of one date for one observer: rise, transit and set of the Sun, the Moon and the five
// planets, the Sun's twilights, the dark part of the night, the Moon's phase, and when each planet
// can be seen. Times are UTC Julian dates; the caller gives the local day and night as instants,
// so the core knows no time zone.
//
// Positions: ERFA (IAU SOFA algorithms): eraEpv00 (Earth), eraPlan94 (planets, Simon et al. 1994),
// eraMoon98 (Moon), IAU 2006/2000A precession-nutation, aberration and light deflection, the
// observer's topocentric place; UT1 = UTC, no polar motion, no refraction (the standard altitudes
// below include it). Standard altitudes of the centre, as in the Astronomical Almanac's
// "Explanatory Supplement" (Urban & Seidelmann 2013, section 15.5): the Sun -0.8333 deg, the
// Moon 0.7275 times its horizontal parallax - 0.5667 deg, the planets -0.5667 deg; civil,
// nautical and astronomical twilight -6, -12 and -18 deg.

#include <array>
#include <cstdint>
#include <optional>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/observer.hpp"

namespace ambrelis::core {

inline constexpr double kSunStandardAltitudeDeg = -0.8333;
inline constexpr double kPlanetStandardAltitudeDeg = -0.5667;
inline constexpr double kCivilTwilightDeg = -6.0;
inline constexpr double kNauticalTwilightDeg = -12.0;
inline constexpr double kAstronomicalTwilightDeg = -18.0;
// A planet counts as seen when it stands at least this high (degrees) in a dark sky.
inline constexpr double kPlanetVisibleAltitudeDeg = 10.0;

// The window the events are searched in: [begin, end) as UTC Julian dates.
struct JdWindow {
    double begin_jd_utc;
    double end_jd_utc;
};

// Above or below the altitude of interest for the whole window: no crossing at all.
enum class AllDay : std::uint8_t { above, below };

// Rise (the crossing upwards of the standard altitude), transit (hour angle 0, the upper meridian
// passage) and set (downwards) within the window; the first of each when there are two. all_day is
// set only when there is neither a rise nor a set.
struct RiseTransitSet {
    std::optional<double> rise_jd_utc;
    std::optional<double> transit_jd_utc;
    std::optional<double> set_jd_utc;
    std::optional<AllDay> all_day;
};

// A twilight: begin is the morning (upward) crossing of its altitude, end the evening one.
struct Twilight {
    std::optional<double> begin_jd_utc;
    std::optional<double> end_jd_utc;
    std::optional<AllDay> all_day;
};

// The dark part of the night: the Sun below kDarkSkySunAltitudeDeg (-6 deg). dark_from is the
// night's first downward crossing, dark_until the first upward crossing after it; all_dark says
// the Sun stayed below (true) or above (false) all night, when it never crossed.
struct DarkNight {
    std::optional<double> dark_from_jd_utc;
    std::optional<double> dark_until_jd_utc;
    std::optional<bool> all_dark;
};

// The Moon's phase at one instant, geocentric.
struct MoonPhase {
    double phase_angle_deg;       // Sun-Moon-Earth angle, 0 at full moon
    double illuminated_fraction;  // (1 + cos phase angle) / 2
    double elongation_deg;        // ecliptic longitude of the Moon minus the Sun's, [0, 360): waxing below 180
    double age_days;              // since the last conjunction in ecliptic longitude
};

// When a planet stands above kPlanetVisibleAltitudeDeg while the Sun is below the dark-sky limit,
// within the night: the first and last such instants (to about 2 s) and the highest point between.
struct PlanetVisibility {
    double from_jd_utc;
    double until_jd_utc;
    double best_jd_utc;
    double best_altitude_deg;
    double best_azimuth_deg;
};

struct PlanetAlmanac {
    Body body;
    RiseTransitSet rise_transit_set;
    double magnitude;       // at the night's middle (planet_magnitude.hpp)
    double elongation_deg;  // Sun-Earth-planet angle at the night's middle
    std::optional<PlanetVisibility> visible;
};

struct Almanac {
    RiseTransitSet sun;
    Twilight civil;
    Twilight nautical;
    Twilight astronomical;
    DarkNight night;
    RiseTransitSet moon;
    MoonPhase moon_phase;  // at the night's middle
    std::array<PlanetAlmanac, 5> planets;  // Mercury, Venus, Mars, Jupiter, Saturn
};

// The almanac of the local day `day` (rise, transit, set, twilights) and of the night that follows
// it, `night` (local noon to the next local noon: the dark part, the planets' visibility; the Moon's
// phase and the magnitudes at its middle). Rises and sets are found by a 10-minute scan of the
// altitude and refined by bisection to under 0.1 s.
Almanac compute_almanac(const Observer& observer, JdWindow day, JdWindow night);

// The crossings of one body and one altitude (degrees) within a window: the first upward and the
// first downward; all_day when there is neither. For the Moon the standard altitude follows its
// parallax and `altitude_deg` is ignored.
RiseTransitSet rise_transit_set(Body body, const Observer& observer, JdWindow window, double altitude_deg);

// The Moon's phase at an instant.
MoonPhase moon_phase(double jd_utc);

}  // namespace ambrelis::core
