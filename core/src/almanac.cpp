/*
 * Turns two time windows for one observer into an almanac: rises, sets and transits, twilights,
 * the dark night, the Moon's phase, and each planet's brightness and visible span. compute_almanac
 * scans each window once in coarse steps for seven bodies at a time, and the event helpers then
 * refine the sign changes in those tracks by evaluating the same quantity afresh through Context's
 * functions. A track and the function passed with it must therefore be measured from the same
 * altitude. A single pole, taken at the middle of the night, serves both windows.
 */
#include "ambrelis/core/almanac.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <erfa.h>
#include <erfam.h>

#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/planet_magnitude.hpp"
#include "apparent_place.hpp"
#include "event_search.hpp"

namespace ambrelis::core {
namespace {

using detail::Crossing;
using detail::PoleAt;
using detail::SkyAt;
using detail::TimeFunction;
using detail::Track;

constexpr double kScanStepDays = 10.0 / 1440.0;          // 10 minutes: the Moon at 65 deg needs no finer
constexpr double kEventToleranceDays = 0.05 / 86400.0;   // rise, set, transit: to 0.05 s
constexpr double kSpanToleranceDays = 1.0 / 86400.0;     // the visible span's ends: to 1 s
constexpr double kNearZeroDeg = 1.0;                      // extrema this close to an altitude are searched
constexpr double kMoonParallaxFactor = 0.7275;           // the Moon's standard altitude: 0.7275 HP - 0.5667
constexpr double kMeanSynodicRateDegPerDay = 360.0 / 29.530588853;

constexpr std::array<Body, 5> kPlanets = {Body::Mercury, Body::Venus, Body::Mars, Body::Jupiter, Body::Saturn};

// The altitude (degrees) of the body's centre above its standard altitude; `altitude_deg` is the
// standard altitude for all but the Moon, whose own follows its parallax.
double above_standard_deg(const detail::TopocentricPlace& place, Body body, double altitude_deg) {
    // The Moon ignores `altitude_deg`, because its limit moves with its distance from the Earth's
    // centre. With a parallax of 0.95 deg the limit is 0.7275 * 0.95 - 0.5667, about 0.124 deg
    // above the horizon.
    if (body == Body::Moon) {
        const double geocentric_au = std::hypot(place.geocentric_au[0], place.geocentric_au[1], place.geocentric_au[2]);
        return place.altitude_deg -
               (kMoonParallaxFactor * detail::horizontal_parallax_deg(geocentric_au) + kPlanetStandardAltitudeDeg);
    }
    return place.altitude_deg - altitude_deg;
}

// The value this gives for the Moon has no effect, since above_standard_deg works out the Moon's
// own limit.
double standard_altitude_deg(Body body) {
    return body == Body::Sun ? kSunStandardAltitudeDeg : kPlanetStandardAltitudeDeg;
}

// Subtracts `by` from each value and keeps the sample times, so one scan can be searched against
// several altitudes without computing the sky again. A negative `by` raises the track.
Track shifted(const Track& track, double by) {
    Track out = track;
    for (double& v : out.value) v -= by;
    return out;
}

// The body's altitude above `altitude_deg` (the standard altitude for the Moon) and its hour angle,
// sampled over the window.
struct BodyTracks {
    Track above;
    Track hour_angle;
};

// What the searches need to rebuild the sky at any instant. The observer is held by reference and
// the functions returned below capture `this`, so the observer must outlive the Context, and the
// Context must outlive those functions.
struct Context {
    const Observer& observer;
    PoleAt pole;

    TimeFunction above(Body body, double altitude_deg) const {
        return [this, body, altitude_deg](double jd) {
            return above_standard_deg(SkyAt(observer, pole, jd).place(body), body, altitude_deg);
        };
    }
    // Jumps from +180 to -180 once per turn, so a change of sign here is not by itself a transit;
    // the direction of the crossing tells them apart.
    TimeFunction hour_angle(Body body) const {
        return [this, body](double jd) { return SkyAt(observer, pole, jd).place(body).hour_angle_deg; };
    }
    // The plain altitude with no standard altitude taken off, for the Moon too.
    TimeFunction altitude(Body body) const {
        return [this, body](double jd) { return SkyAt(observer, pole, jd).place(body).altitude_deg; };
    }
};

// One scan of the window for every body, one sky per sample. `altitude_deg(body)` is the altitude
// each track is measured from.
template <class AltitudeOf>
std::array<BodyTracks, 7> scan(const Context& context, JdWindow window, AltitudeOf altitude_deg) {
    std::array<BodyTracks, 7> tracks;
    // Rounding up makes the samples reach the window's end. A window of 0.45 day is 64.8 steps, so
    // 65 steps and 66 samples are taken, and the last one, which would fall at 0.4514, is clamped
    // to 0.45.
    const auto steps = static_cast<int>(std::ceil((window.end_jd_utc - window.begin_jd_utc) / kScanStepDays));
    for (int i = 0; i <= steps; ++i) {
        const double jd = std::min(window.begin_jd_utc + i * kScanStepDays, window.end_jd_utc);
        // Built once per instant and shared by the bodies, as the Earth and observer terms don't
        // depend on the body.
        const SkyAt sky(context.observer, context.pole, jd);
        // Tracks are stored in the order of kAllBodies, while compute_almanac looks them up by the
        // enum's value, so the two orders must agree.
        for (std::size_t b = 0; b < kAllBodies.size(); ++b) {
            const Body body = kAllBodies[b];
            const detail::TopocentricPlace place = sky.place(body);
            tracks[b].above.jd_utc.push_back(jd);
            tracks[b].above.value.push_back(above_standard_deg(place, body, altitude_deg(body)));
            tracks[b].hour_angle.jd_utc.push_back(jd);
            tracks[b].hour_angle.value.push_back(place.hour_angle_deg);
        }
    }
    return tracks;
}

RiseTransitSet events_of(const Context& context, Body body, const BodyTracks& tracks, double altitude_deg) {
    // `tracks.above` must have been sampled with this same `altitude_deg`; otherwise its sign
    // changes would not bracket the roots of the function being refined.
    const std::vector<Crossing> found =
        detail::crossings(context.above(body, altitude_deg), tracks.above, kEventToleranceDays, kNearZeroDeg);
    RiseTransitSet events;
    events.rise_jd_utc = detail::first(found, true);
    events.set_jd_utc = detail::first(found, false);
    // With no crossing the body stays on one side of the limit for the whole window, so the first
    // sample settles which. The track must not be empty.
    if (found.empty()) events.all_day = tracks.above.value.front() > 0.0 ? AllDay::above : AllDay::below;
    // The hour angle runs upwards through 0 at the transit; its jump from +180 to -180 runs downwards.
    events.transit_jd_utc = detail::first(
        detail::crossings(context.hour_angle(body), tracks.hour_angle, kEventToleranceDays, 0.0), true);
    return events;
}

// Works from the Sun's raw altitude, shifted here to match the function measured from
// `altitude_deg`. Begin is the first upward crossing in the window and end the first downward one,
// each found independently, so begin precedes end only if the window starts before dawn.
Twilight twilight_of(const Context& context, const Track& sun_altitude, double altitude_deg) {
    const std::vector<Crossing> found = detail::crossings(context.above(Body::Sun, altitude_deg),
                                                          shifted(sun_altitude, altitude_deg), kEventToleranceDays,
                                                          kNearZeroDeg);
    Twilight twilight;
    twilight.begin_jd_utc = detail::first(found, true);
    twilight.end_jd_utc = detail::first(found, false);
    if (found.empty()) twilight.all_day = sun_altitude.value.front() > altitude_deg ? AllDay::above : AllDay::below;
    return twilight;
}

DarkNight dark_night_of(const Context& context, const Track& sun_altitude) {
    const std::vector<Crossing> found =
        detail::crossings(context.above(Body::Sun, kDarkSkySunAltitudeDeg),
                          shifted(sun_altitude, kDarkSkySunAltitudeDeg), kEventToleranceDays, kNearZeroDeg);
    DarkNight night;
    if (found.empty()) {
        // The Sun never crosses the limit, so one sample tells whether the whole window is dark or
        // none of it is.
        night.all_dark = sun_altitude.value.front() < kDarkSkySunAltitudeDeg;
        return night;
    }
    night.dark_from_jd_utc = detail::first(found, false);
    // Takes the first upward crossing after darkness begins. If the window opens in darkness and
    // the Sun only rises through the limit, there is no start to compare with and that crossing is
    // taken as it stands.
    for (const Crossing& c : found) {
        if (c.upward && (!night.dark_from_jd_utc || c.jd_utc > *night.dark_from_jd_utc)) {
            night.dark_until_jd_utc = c.jd_utc;
            break;
        }
    }
    return night;
}

// How far (degrees) the planet is from being seen: its altitude above the visible altitude, or the
// Sun's depth below the dark-sky limit, whichever is less.
double visibility_margin_deg(double planet_altitude_deg, double sun_altitude_deg) {
    // Positive only when both conditions hold. A planet 12 deg above its limit with the Sun 3 deg
    // below the dark limit gives 3; if the Sun is 2 deg above that limit the result is -2, however
    // high the planet.
    return std::min(planet_altitude_deg - kPlanetVisibleAltitudeDeg, kDarkSkySunAltitudeDeg - sun_altitude_deg);
}

std::optional<PlanetVisibility> visibility_of(const Context& context, Body planet, const Track& planet_altitude,
                                              const Track& sun_altitude) {
    // The copy supplies the sample times and its values are overwritten. Planet and Sun samples
    // are paired by index, so both tracks must come from the same scan and hold raw altitudes, as
    // `margin_at` does.
    Track margin = planet_altitude;
    for (std::size_t i = 0; i < margin.value.size(); ++i) {
        margin.value[i] = visibility_margin_deg(planet_altitude.value[i], sun_altitude.value[i]);
    }
    const TimeFunction margin_at = [&context, planet](double jd) {
        const SkyAt sky(context.observer, context.pole, jd);
        return visibility_margin_deg(sky.place(planet).altitude_deg, sky.place(Body::Sun).altitude_deg);
    };
    const std::vector<Crossing> found = detail::crossings(margin_at, margin, kSpanToleranceDays, kNearZeroDeg);
    // The spans where the margin is positive.
    std::vector<JdWindow> spans;
    std::optional<double> open;
    // A planet already visible when the window opens has no upward crossing, so its span starts at
    // the first sample.
    if (margin.value.front() > 0.0) open = margin.jd_utc.front();
    for (const Crossing& c : found) {
        if (c.upward) {
            open = c.jd_utc;
        } else if (open) {
            spans.push_back({*open, c.jd_utc});
            open.reset();
        }
    }
    // A span still open after the last crossing is closed at the window's end.
    if (open) spans.push_back({*open, margin.jd_utc.back()});
    if (spans.empty()) return std::nullopt;

    const TimeFunction altitude_at = context.altitude(planet);
    // The reported range runs from the first span's start to the last span's end, so it includes
    // any gap between them, though the best moment is sought only inside the spans. Starting at
    // -90 lets the first candidate replace the placeholder.
    PlanetVisibility visible{spans.front().begin_jd_utc, spans.back().end_jd_utc, 0.0, -90.0, 0.0};
    const auto consider = [&](double jd) {
        const double altitude_deg = altitude_at(jd);
        if (altitude_deg > visible.best_altitude_deg) {
            visible.best_altitude_deg = altitude_deg;
            visible.best_jd_utc = jd;
        }
    };
    // The ends are tried as well as the interior, because a planet that climbs or sinks throughout
    // a span is highest at one of them.
    for (const JdWindow& span : spans) {
        consider(span.begin_jd_utc);
        consider(span.end_jd_utc);
        // The highest sample inside the span, refined between its neighbours (kept inside the span).
        std::optional<std::size_t> top;
        for (std::size_t i = 0; i < planet_altitude.jd_utc.size(); ++i) {
            const double jd = planet_altitude.jd_utc[i];
            // A span shorter than the scan step may contain no sample; `top` then stays empty and
            // only the ends compete.
            if (jd <= span.begin_jd_utc || jd >= span.end_jd_utc) continue;
            if (!top || planet_altitude.value[i] > planet_altitude.value[*top]) top = i;
        }
        if (top) {
            // The peak lies between the neighbours of the highest sample, at most 20 minutes
            // apart. The index is held within the track, and the times within the span, so the
            // search can't return a moment when the planet is not visible.
            const double a = std::max(span.begin_jd_utc, planet_altitude.jd_utc[*top == 0 ? 0 : *top - 1]);
            const double b = std::min(span.end_jd_utc,
                                      planet_altitude.jd_utc[std::min(*top + 1, planet_altitude.jd_utc.size() - 1)]);
            consider(detail::maximum_within(altitude_at, a, b, kSpanToleranceDays));
        }
    }
    visible.best_azimuth_deg = SkyAt(context.observer, context.pole, visible.best_jd_utc).place(planet).azimuth_deg;
    return visible;
}

double angle_between_deg(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    // eraSepp doesn't need unit vectors and stays accurate near 0 and 180 deg, where an arccosine
    // would lose precision.
    double pa[3] = {a[0], a[1], a[2]};
    double pb[3] = {b[0], b[1], b[2]};
    return eraSepp(pa, pb) * ERFA_DR2D;
}

// Reverses a vector's viewpoint: the Earth seen from the Sun becomes the Sun seen from the Earth.
std::array<double, 3> negated(const std::array<double, 3>& a) { return {-a[0], -a[1], -a[2]}; }

// Ecliptic longitude of the Moon minus the Sun's, geocentric, on the ecliptic of date (eraEcm06),
// in [0, 360).
double moon_elongation_deg(double tt_jd) {
    double rm[3][3];
    // The matrix turns ICRS axes into the ecliptic and equinox of date; both longitudes must use
    // the same one for their difference to mean anything.
    eraEcm06(std::floor(tt_jd), tt_jd - std::floor(tt_jd), rm);
    const auto longitude_rad = [&rm](const std::array<double, 3>& v) {
        double p[3] = {v[0], v[1], v[2]};
        double e[3];
        eraRxp(rm, p, e);
        return std::atan2(e[1], e[0]);
    };
    const std::array<double, 3> sun = negated(detail::earth_heliocentric_au(tt_jd));
    // eraAnp brings the difference into a full positive turn: a Moon at 10 deg and a Sun at 350
    // deg give -340, which becomes 20.
    return eraAnp(longitude_rad(detail::moon_geocentric_au(tt_jd)) - longitude_rad(sun)) * ERFA_DR2D;
}

// Saturn's north pole (the rings' axis), ICRS: the IAU WGCCRE 2015 values at J2000
// (Archinal et al. 2018), right ascension 40.589 deg, declination 83.537 deg.
double saturn_ring_tilt_deg(const std::array<double, 3>& saturn_geocentric_au) {
    constexpr double ra = 40.589 * ERFA_DD2R;
    constexpr double dec = 83.537 * ERFA_DD2R;
    double pole[3];
    eraS2c(ra, dec, pole);
    // Reversed to point from Saturn to the Earth. The dot product of its unit vector with the pole
    // is then the sine of the Earth's angle from the ring plane: 0 with the rings edge on,
    // positive when the Earth is on the north side.
    double to_earth[3] = {-saturn_geocentric_au[0], -saturn_geocentric_au[1], -saturn_geocentric_au[2]};
    double unit[3];
    double r = 0.0;
    eraPn(to_earth, &r, unit);
    return std::asin(eraPdp(unit, pole)) * ERFA_DR2D;
}

// Reads `out.body`, which must be set beforehand, and fills in the elongation and the magnitude.
void planet_brightness(PlanetAlmanac& out, double jd_utc) {
    const double tt = detail::tt_from_utc(jd_utc);
    const std::array<double, 3> earth = detail::earth_heliocentric_au(tt);
    double pv[2][3];
    eraPlan94(std::floor(tt), tt - std::floor(tt), detail::plan94_number(out.body), pv);
    std::array<double, 3> planet = {pv[0][0], pv[0][1], pv[0][2]};
    std::array<double, 3> geocentric = {planet[0] - earth[0], planet[1] - earth[1], planet[2] - earth[2]};
    // Where the planet was when the light left it.
    const double light_days = std::hypot(geocentric[0], geocentric[1], geocentric[2]) * ERFA_AULT / ERFA_DAYSEC;
    // Moves the planet back along its velocity (au per day) in a single step. At 5 au the light
    // takes about 2495 s, or 0.029 day. The Earth stays where it is at `jd_utc`.
    for (std::size_t i = 0; i < 3; ++i) {
        planet[i] -= pv[1][i] * light_days;
        geocentric[i] = planet[i] - earth[i];
    }
    const double r_au = std::hypot(planet[0], planet[1], planet[2]);
    const double delta_au = std::hypot(geocentric[0], geocentric[1], geocentric[2]);
    // The angle at the planet between the directions to the Sun and to the Earth, hence both
    // vectors reversed.
    const double phase_angle_deg = angle_between_deg(negated(planet), negated(geocentric));
    // The angle at the Earth between the Sun and the planet, from 0 to 180 deg, without telling
    // east from west.
    out.elongation_deg = angle_between_deg(negated(earth), geocentric);
    out.magnitude = planet_magnitude(out.body, r_au, delta_au, phase_angle_deg,
                                     out.body == Body::Saturn ? saturn_ring_tilt_deg(geocentric) : 0.0);
}

}  // namespace

MoonPhase moon_phase(double jd_utc) {
    const double tt = detail::tt_from_utc(jd_utc);
    const std::array<double, 3> moon = detail::moon_geocentric_au(tt);
    const std::array<double, 3> sun = negated(detail::earth_heliocentric_au(tt));
    MoonPhase phase{};
    // The angle at the Moon between the Sun and the Earth: near 0 at full moon and near 180 at new
    // moon. At 90 deg the fraction below is (1 + 0) / 2 = 0.5.
    phase.phase_angle_deg =
        angle_between_deg({sun[0] - moon[0], sun[1] - moon[1], sun[2] - moon[2]}, negated(moon));
    phase.illuminated_fraction = (1.0 + std::cos(phase.phase_angle_deg * ERFA_DD2R)) / 2.0;
    phase.elongation_deg = moon_elongation_deg(tt);
    // The last conjunction: from the mean synodic rate's guess, secant steps on the elongation
    // brought into (-180, 180].
    const auto wrapped = [](double tt_jd) { return eraAnpm(moon_elongation_deg(tt_jd) * ERFA_DD2R) * ERFA_DR2D; };
    // The mean rate is about 12.19 deg per day, so an elongation of 90 deg puts the first guess
    // 7.38 days back. The true rate varies, so `f0` is the error left there; a value of -4 moves
    // `t1` about 0.33 day later.
    double t0 = tt - phase.elongation_deg / kMeanSynodicRateDegPerDay;
    double f0 = wrapped(t0);
    double t1 = t0 - f0 / kMeanSynodicRateDegPerDay;
    // Stops once two estimates agree to 1e-6 day, about 0.09 s, or after 20 steps.
    for (int i = 0; i < 20 && std::fabs(t1 - t0) > 1e-6; ++i) {
        const double f1 = wrapped(t1);
        // Equal elongations would make the secant's divisor zero, so the current estimate is kept.
        if (f1 == f0) break;
        const double next = t1 - f1 * (t1 - t0) / (f1 - f0);
        t0 = t1;
        f0 = f1;
        t1 = next;
    }
    phase.age_days = tt - t1;
    return phase;
}

// Answers for a single body without the shared scan, sampling altitude and hour angle separately.
// For the Moon `altitude_deg` has no effect.
RiseTransitSet rise_transit_set(Body body, const Observer& observer, JdWindow window, double altitude_deg) {
    const Context context{observer, detail::pole_at(0.5 * (window.begin_jd_utc + window.end_jd_utc))};
    BodyTracks tracks{detail::sample(context.above(body, altitude_deg), window.begin_jd_utc, window.end_jd_utc,
                                     kScanStepDays),
                      detail::sample(context.hour_angle(body), window.begin_jd_utc, window.end_jd_utc,
                                     kScanStepDays)};
    return events_of(context, body, tracks, altitude_deg);
}

Almanac compute_almanac(const Observer& observer, JdWindow day, JdWindow night) {
    const double night_middle = 0.5 * (night.begin_jd_utc + night.end_jd_utc);
    const Context context{observer, detail::pole_at(night_middle)};
    Almanac almanac{};

    const std::array<BodyTracks, 7> day_tracks = scan(context, day, standard_altitude_deg);
    const auto index = [](Body body) { return static_cast<std::size_t>(body); };
    almanac.sun = events_of(context, Body::Sun, day_tracks[index(Body::Sun)], kSunStandardAltitudeDeg);
    // The 0.0 is a filler, as the Moon's limit comes from its parallax.
    almanac.moon = events_of(context, Body::Moon, day_tracks[index(Body::Moon)], 0.0);
    // The Sun's raw altitude, from its track above the standard altitude.
    const Track sun_altitude = shifted(day_tracks[index(Body::Sun)].above, -kSunStandardAltitudeDeg);
    almanac.civil = twilight_of(context, sun_altitude, kCivilTwilightDeg);
    almanac.nautical = twilight_of(context, sun_altitude, kNauticalTwilightDeg);
    almanac.astronomical = twilight_of(context, sun_altitude, kAstronomicalTwilightDeg);

    // Measured from 0, the Sun and planet tracks are raw altitudes, as dark_night_of and
    // visibility_of require; the Moon's track is still relative to its own limit.
    const std::array<BodyTracks, 7> night_tracks = scan(context, night, [](Body) { return 0.0; });
    const Track& night_sun = night_tracks[index(Body::Sun)].above;
    almanac.night = dark_night_of(context, night_sun);
    almanac.moon_phase = moon_phase(night_middle);

    for (std::size_t p = 0; p < kPlanets.size(); ++p) {
        const Body body = kPlanets[p];
        PlanetAlmanac& planet = almanac.planets[p];
        planet.body = body;
        // Rise, transit and set use the day's tracks, while visibility uses the night's. The two
        // scans cover different windows, so their samples must not be mixed.
        planet.rise_transit_set = events_of(context, body, day_tracks[index(body)], kPlanetStandardAltitudeDeg);
        planet_brightness(planet, night_middle);
        planet.visible = visibility_of(context, body, night_tracks[index(body)].above, night_sun);
    }
    return almanac;
}

}  // namespace ambrelis::core
