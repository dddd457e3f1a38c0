#include "satellite_sampler.hpp"

#include <algorithm>
#include <cmath>

#include "ambrelis/core/earth.hpp"
#include "ambrelis/core/units.hpp"

namespace ambrelis::core {

namespace {

// Above the 7.2921e-5 rad/s of the sidereal time used to rotate into the Earth-fixed frame.
constexpr double kEarthRotationRadPerS = 7.3e-5;
// Mean motion of a 225 minute period: slower orbits get the deep-space terms and no bound here.
constexpr double kDeepSpaceRevPerDay = 6.4;
constexpr double kLowestPerigeeHeightKm = 100.0;
constexpr double kSafetyFactor = 1.1;
// Slack for rounding: in the height above the horizon plane, in altitude, and in the spacing of the
// instants (a Julian date near 2.45 million resolves about 40 microseconds).
constexpr double kUpMarginKm = 1.0;
constexpr double kAltitudeMarginRad = 1e-8;
constexpr double kStepSlackS = 1e-3;
// More steps than any window holds; keeps the conversion to an integer defined.
constexpr double kMaxSteps = 1e15;

// Bound (km/s) of a satellite's speed in the Earth-fixed frame, or 0 when none is known (perigee
// within 100 km of the surface, unusable elements). The inertial speed of a bound orbit that stays
// above the Earth's surface is below the escape speed at the equatorial radius; the frame's rotation
// adds at most the rotation rate times the apogee distance.
double orbit_speed_bound_km_s(const sgp4::ElementSet& elements) {
    const double revs_per_day = elements.mean_motion_rev_per_day;
    const double e = elements.eccentricity;
    if (!(revs_per_day > 0.0) || !(e >= 0.0 && e < 1.0)) {
        return 0.0;
    }
    const double n_rad_s = revs_per_day * 2.0 * kPi / kSecondsPerDay;
    const double a_km = std::cbrt(kEarthMuKm3PerS2 / (n_rad_s * n_rad_s));
    if (!(a_km * (1.0 - e) > kEarthEquatorialRadiusKm + kLowestPerigeeHeightKm)) {
        return 0.0;
    }
    const double escape_km_s = std::sqrt(2.0 * kEarthMuKm3PerS2 / kEarthEquatorialRadiusKm);
    const double rotation_km_s = kEarthRotationRadPerS * a_km * (1.0 + e);
    return kSafetyFactor * (escape_km_s + rotation_km_s);
}

// The same bound for near-earth satellites only; 0 for deep-space orbits, whose peaks are searched
// sample by sample.
double max_speed_km_s(const sgp4::ElementSet& elements) {
    return elements.mean_motion_rev_per_day >= kDeepSpaceRevPerDay ? orbit_speed_bound_km_s(elements) : 0.0;
}

std::uint64_t whole_steps(double steps) { return static_cast<std::uint64_t>(std::min(std::floor(steps), kMaxSteps)); }

}  // namespace

SatelliteSampler::SatelliteSampler(const SatelliteModel& satellite, const Observer& observer)
    : satellite_(satellite),
      frame_(observer),
      max_speed_km_s_(max_speed_km_s(satellite.elements())),
      side_speed_km_s_(orbit_speed_bound_km_s(satellite.elements())) {}

std::optional<AltAz> SatelliteSampler::operator()(double jd_utc) {
    last_ = locate_satellite(satellite_, frame_, Time{jd_utc});
    if (!last_) {
        return std::nullopt;
    }
    const AltAz altaz = last_->altaz();
    last_altitude_deg_ = altaz.altitude_deg;
    return altaz;
}

std::optional<Sighting> SatelliteSampler::sight(double jd_utc) {
    const auto sighting = sight_satellite(satellite_, frame_, Time{jd_utc});
    if (!sighting) {
        last_.reset();
        return std::nullopt;
    }
    last_ = sighting->topocentric;
    const AltAz altaz = last_->altaz();
    last_altitude_deg_ = altaz.altitude_deg;
    return Sighting{altaz, sighting->teme_km};
}

std::optional<bool> SatelliteSampler::above_horizon(double jd_utc) {
    last_ = locate_satellite(satellite_, frame_, Time{jd_utc});
    if (!last_) {
        return std::nullopt;
    }
    return last_->above_horizon();
}

std::uint64_t SatelliteSampler::steps_surely_below(double step_s) const {
    // The height above the horizon plane changes no faster than the speed relative to the observer.
    if (!last_ || max_speed_km_s_ <= 0.0 || !(last_->up_km < -kUpMarginKm)) {
        return 0;
    }
    return whole_steps((-last_->up_km - kUpMarginKm) / (max_speed_km_s_ * (step_s + kStepSlackS)));
}

std::uint64_t SatelliteSampler::steps_surely_on_this_side(double step_s) const {
    // As steps_surely_below, on either side and for every orbit with a speed bound: a satellite far
    // above or below the horizon plane, such as a geostationary one, is sampled only as often as
    // its fastest possible motion could bring it across.
    if (!last_ || side_speed_km_s_ <= 0.0) {
        return 0;
    }
    const double distance_km = std::abs(last_->up_km) - kUpMarginKm;
    if (!(distance_km > 0.0)) {
        return 0;
    }
    return whole_steps(distance_km / (side_speed_km_s_ * (step_s + kStepSlackS)));
}

std::uint64_t SatelliteSampler::steps_surely_not_above(double best_alt_deg, double step_s) const {
    // The line of sight turns at most at speed / range, and the range shrinks at most at that speed,
    // so within a time d it turns by at most ln(range / (range - speed d)) radians, and the altitude
    // changes by no more than that angle. Solved for d at the gap up to the best altitude.
    if (!last_ || max_speed_km_s_ <= 0.0) {
        return 0;
    }
    const double gap_rad = (best_alt_deg - last_altitude_deg_) * kDegToRad - kAltitudeMarginRad;
    if (!(gap_rad > 0.0)) {
        return 0;
    }
    const double reach_km = last_->range_km * -std::expm1(-gap_rad);
    return whole_steps(reach_km / (max_speed_km_s_ * (step_s + kStepSlackS)));
}

}  // namespace ambrelis::core
