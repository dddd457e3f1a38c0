#include "sky/compute_sky.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::kiosk {
namespace {

constexpr double kBodyMinAltitudeDeg = -2.0;
constexpr double kMinAltitudeDeg = 0.0;

// A star above the horizon, by its catalogue index; names are copied only for the ones listed.
struct VisibleStar {
    std::uint32_t index;
    double mag;
    core::AltAz position;
};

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

std::vector<StarDto> place_stars(const core::Observer& observer, std::span<const Star> stars, core::Time t,
                                 std::size_t max_stars) {
    const core::LocalSiderealFrame frame(observer, t);
    std::vector<VisibleStar> visible;
    visible.reserve(stars.size() / 2 + 1);
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const core::AltAz position = frame.altaz(stars[i].ra_deg, stars[i].dec_deg);
        if (position.altitude_deg > kMinAltitudeDeg) {
            visible.push_back({static_cast<std::uint32_t>(i), stars[i].mag, position});
        }
    }
    // The brightest first; equal magnitudes keep catalogue order. Ordering by (mag, index) and
    // selecting only the first max_stars gives exactly the prefix of a stable sort by magnitude.
    const auto brighter = [](const VisibleStar& a, const VisibleStar& b) {
        return a.mag < b.mag || (!(b.mag < a.mag) && a.index < b.index);
    };
    const std::size_t listed_count = std::min(max_stars, visible.size());
    std::partial_sort(visible.begin(), visible.begin() + static_cast<std::ptrdiff_t>(listed_count), visible.end(),
                      brighter);
    std::vector<StarDto> listed;
    listed.reserve(listed_count);
    for (std::size_t i = 0; i < listed_count; ++i) {
        const Star& star = stars[visible[i].index];
        listed.push_back(
            {star.hip, star.name, star.mag, visible[i].position.altitude_deg, visible[i].position.azimuth_deg});
    }
    return listed;
}

std::vector<SatelliteDto> place_satellites(const core::Observer& observer, std::span<const TleEntry> satellites,
                                           core::Time t) {
    // The observer's trigonometry is computed once for all satellites; locate_satellite gives what
    // propagate_satellite gives, bit for bit, without building an error message for a failed set.
    const core::ObserverFrame frame(observer);
    std::vector<SatelliteDto> listed;
    for (const TleEntry& entry : satellites) {
        const std::optional<core::Topocentric> located = core::locate_satellite(entry.satellite, frame, t);
        if (!located) continue;
        const core::AltAz position = located->altaz();
        if (position.altitude_deg > kMinAltitudeDeg) {
            listed.push_back({entry.name, position.altitude_deg, position.azimuth_deg});
        }
    }
    return listed;
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
    const auto day_start = floor<days>(since_epoch);
    const year_month_day date{sys_days{day_start}};
    const hh_mm_ss<nanoseconds> clock{since_epoch - day_start};
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    const auto fraction_ns = clock.subseconds().count();
    if (fraction_ns != 0) {
        if (fraction_ns % 1'000'000 == 0) {
            fmt::format_to(std::back_inserter(text), ".{:03}", fraction_ns / 1'000'000);
        } else if (fraction_ns % 1'000 == 0) {
            fmt::format_to(std::back_inserter(text), ".{:06}", fraction_ns / 1'000);
        } else {
            fmt::format_to(std::back_inserter(text), ".{:09}", fraction_ns);
        }
    }
    text += "+00:00";
    return text;
}

std::optional<SkyState> compute_sky(const core::Observer& observer, std::span<const Star> stars,
                                    std::span<const TleEntry> satellites, std::size_t max_stars, WallClock now) {
    const auto instant = now();
    if (instant.time_since_epoch().count() < 0) return std::nullopt;  // clock set before 1970
    const core::Time t = core::Time::from_epoch(instant);
    const auto started = std::chrono::steady_clock::now();

    SkyState sky{};
    sky.celestials = place_bodies(observer, t);
    sky.stars = place_stars(observer, stars, t, max_stars);
    sky.satellites = place_satellites(observer, satellites, t);
    sky.observer = observer;
    // The timestamp records when the snapshot was finished, read from the clock a second time.
    const auto finished = now();
    if (finished.time_since_epoch().count() < 0) return std::nullopt;
    sky.timestamp_utc = rfc3339_utc(finished);
    sky.timestamp = finished;
    sky.compute_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sky.tle_count = satellites.size();
    return sky;
}

}  // namespace ambrelis::kiosk
