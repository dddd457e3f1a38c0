#include "sky/compute_sky.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/time.hpp"
#include "sky/listing_limits.hpp"

namespace ambrelis::kiosk {
namespace {

std::vector<CelestialDto> place_bodies(const core::Observer& observer, core::Time t) {
    std::vector<CelestialDto> listed;
    listed.reserve(core::kAllBodies.size());
    for (core::Body body : core::kAllBodies) {
        const core::AltAz position = core::body_altaz(body, observer, t);
        if (position.altitude_deg > kBodyMinAltitudeDeg) {
            listed.push_back({std::string(core::display_name(body)), position.altitude_deg, position.azimuth_deg});
        }
    }
    return listed;
}

std::vector<StarDto> place_stars(const core::Observer& observer, const StarsByBrightness& stars, core::Time t,
                                 std::size_t max_stars) {
    const core::LocalSiderealFrame frame(observer, t);
    std::vector<StarDto> listed;
    if (max_stars == 0) return listed;
    listed.reserve(std::min(max_stars, stars.size()));
    // In order of brightness, the first max_stars above the horizon are the ones to list.
    for (const StarsByBrightness::Entry& entry : stars.entries()) {
        const core::AltAz position = frame.altaz(entry.ra_deg, entry.dec_deg);
        if (!(position.altitude_deg > kMinAltitudeDeg)) continue;
        const Star& star = stars.star(entry);
        listed.push_back({star.hip, star.name, star.mag, position.altitude_deg, position.azimuth_deg});
        if (listed.size() == max_stars) break;
    }
    return listed;
}

std::vector<SatelliteDto> place_satellites(const core::Observer& observer, std::span<const TleEntry> satellites,
                                           core::Time t) {
    // The observer's trigonometry is computed once for all satellites; locate_satellites gives what
    // propagate_satellite gives, bit for bit, without building an error message for a failed set.
    // The angles are taken only for the sets above the horizon (above_horizon decides exactly as the
    // altitude's sign would).
    const core::ObserverFrame frame(observer);
    std::vector<SatelliteDto> listed;
    constexpr std::size_t group = 256;
    std::array<const core::SatelliteModel*, group> models;
    std::array<std::optional<core::Topocentric>, group> located;
    for (std::size_t start = 0; start < satellites.size(); start += group) {
        const std::size_t count = std::min(group, satellites.size() - start);
        for (std::size_t k = 0; k < count; ++k) models[k] = &satellites[start + k].satellite;
        core::locate_satellites({models.data(), count}, frame, t, {located.data(), count});
        for (std::size_t k = 0; k < count; ++k) {
            if (!located[k] || !located[k]->above_horizon()) continue;
            const core::AltAz position = located[k]->altaz();
            listed.push_back({satellites[start + k].name, position.altitude_deg, position.azimuth_deg});
        }
    }
    return listed;
}

// Reads the clock, fills the snapshot's positions with `place`, reads the clock again.
template <class Place>
std::optional<SkyState> snapshot(const core::Observer& observer, std::size_t tle_count, WallClock now, Place place) {
    const auto instant = now();
    if (instant.time_since_epoch().count() < 0) return std::nullopt;  // clock set before 1970
    const core::Time t = core::Time::from_epoch(instant);
    const auto started = std::chrono::steady_clock::now();

    SkyState sky{};
    place(sky, t);
    sky.observer = observer;
    // The timestamp records when the snapshot was finished, read from the clock a second time.
    const auto finished = now();
    if (finished.time_since_epoch().count() < 0) return std::nullopt;
    sky.timestamp = finished;
    sky.compute_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sky.tle_count = tle_count;
    return sky;
}

}  // namespace

std::optional<SkyState> compute_sky(const core::Observer& observer, const StarsByBrightness& stars,
                                    std::span<const TleEntry> satellites, std::size_t max_stars, WallClock now) {
    return snapshot(observer, satellites.size(), now, [&](SkyState& sky, core::Time t) {
        sky.celestials = place_bodies(observer, t);
        sky.stars = place_stars(observer, stars, t, max_stars);
        sky.satellites = place_satellites(observer, satellites, t);
    });
}

std::optional<SkyState> compute_apparent_sky(ApparentSky& apparent, const core::Observer& observer,
                                             const StarsByBrightness& stars, std::span<const TleEntry> satellites,
                                             std::size_t max_stars, WallClock now) {
    return snapshot(observer, satellites.size(), now, [&](SkyState& sky, core::Time t) {
        sky.celestials = apparent.place_bodies(t);
        sky.stars = apparent.place_stars(stars, t, max_stars);
        sky.satellites = apparent.place_satellites(satellites, t);
    });
}

}  // namespace ambrelis::kiosk
