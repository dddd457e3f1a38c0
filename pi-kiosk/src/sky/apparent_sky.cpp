#include "sky/apparent_sky.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/units.hpp"
#include "sky/listing_limits.hpp"

namespace ambrelis::kiosk {
namespace {

// Refraction raises a target near the horizon by well under a degree (ERFA's model stops growing
// below 3 degrees); a satellite lower than this before refraction is below the horizon after it.
constexpr double kRefractionMarginDeg = 1.0;

}  // namespace

ApparentSky::ApparentSky(const core::Observer& observer, const core::ApparentSettings& settings)
    : observer_(observer), settings_(settings) {}

const core::Astrometry& ApparentSky::minute_context(core::Time t, std::size_t star_count) {
    const double minute_jd = std::floor(t.jd_utc / core::kOneMinuteDays) * core::kOneMinuteDays;
    if (minute_jd_ != minute_jd || star_directions_.capacity() < star_count) {
        minute_jd_ = minute_jd;
        minute_context_ = core::astrometry_at(observer_, core::Time{minute_jd}, settings_);
        star_directions_.clear();
        star_directions_.reserve(star_count);
    }
    return minute_context_;
}

std::vector<CelestialDto> ApparentSky::place_bodies(core::Time t) const {
    // The bodies get a context of their own instant: the observer's place moves some 28 km a minute
    // with the Earth's rotation, 15 arcseconds of the Moon's parallax.
    const core::Astrometry context = core::astrometry_at(observer_, t, settings_);
    std::vector<CelestialDto> listed;
    listed.reserve(core::kAllBodies.size());
    for (core::Body body : core::kAllBodies) {
        const core::AltAz position = core::body_observed_altaz(body, context, t);
        if (position.altitude_deg > kBodyMinAltitudeDeg) {
            listed.push_back({std::string(core::display_name(body)), position.altitude_deg, position.azimuth_deg});
        }
    }
    return listed;
}

std::vector<StarDto> ApparentSky::place_stars(const StarsByBrightness& stars, core::Time t, std::size_t max_stars) {
    const core::Astrometry& slow = minute_context(t, stars.size());
    const core::ObservationFrame frame(core::with_earth_rotation(slow, t, settings_.ut1_minus_utc_s));
    std::vector<StarDto> listed;
    if (max_stars == 0) return listed;
    listed.reserve(std::min(max_stars, stars.size()));
    const auto entries = stars.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const StarsByBrightness::Entry& entry = entries[i];
        // Stars are reached in the same order every time, so the directions known are a prefix.
        if (i == star_directions_.size()) star_directions_.push_back(core::star_cirs(slow, entry.ra_deg, entry.dec_deg));
        const core::ObservedVector seen = frame.observe(star_directions_[i]);
        if (!seen.above_horizon()) continue;
        const core::AltAz position = seen.altaz();
        if (!(position.altitude_deg > kMinAltitudeDeg)) continue;
        const Star& star = stars.star(entry);
        listed.push_back({star.hip, star.name, star.mag, position.altitude_deg, position.azimuth_deg});
        if (listed.size() == max_stars) break;
    }
    return listed;
}

std::vector<SatelliteDto> ApparentSky::place_satellites(std::span<const TleEntry> satellites, core::Time t) const {
    const core::ObserverFrame frame(observer_);
    // Refraction depends on the air only: the minute's context would do, but the refraction constants
    // of any context of this observer are the same.
    const core::Astrometry refraction = minute_jd_ ? minute_context_ : core::astrometry_at(observer_, t, settings_);
    std::vector<SatelliteDto> listed;
    for (const TleEntry& entry : satellites) {
        const auto sighting = core::sight_satellite_exact_epoch(entry.satellite, frame, t);
        if (!sighting) continue;
        const core::AltAz geometric = sighting->topocentric.altaz();
        if (!(geometric.altitude_deg > kMinAltitudeDeg - kRefractionMarginDeg)) continue;
        const double altitude_deg = core::refracted_altitude_deg(refraction, geometric.altitude_deg);
        if (!(altitude_deg > kMinAltitudeDeg)) continue;
        listed.push_back({entry.name, altitude_deg, geometric.azimuth_deg});
    }
    return listed;
}

}  // namespace ambrelis::kiosk
