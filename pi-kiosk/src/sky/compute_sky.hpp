#pragma once
// Builds one sky snapshot for the current instant from the observer and both catalogues.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "ambrelis/core/observer.hpp"
#include "sky/apparent_sky.hpp"
#include "sky/sky_state.hpp"
#include "sky/stars_by_brightness.hpp"
#include "sky/tle_catalog.hpp"

namespace ambrelis::kiosk {

// The wall clock the snapshot and the handlers read: the system clock, or a test's.
using WallClock = std::chrono::system_clock::time_point (*)();

// Reads the clock, places the seven bodies (listed above -2 degrees), the stars (the brightest
// max_stars above 0, ties in catalogue order: stars are placed in that order until max_stars are
// found) and every satellite (above 0, catalogue order), then reads the clock again for the
// timestamp. No snapshot when the clock reads before 1970.
std::optional<SkyState> compute_sky(const core::Observer& observer, const StarsByBrightness& stars,
                                    std::span<const TleEntry> satellites, std::size_t max_stars,
                                    WallClock now = &std::chrono::system_clock::now);

// The same snapshot with apparent positions (sky/apparent_sky.hpp): same members, same choice of
// stars, bodies and satellites, each placed where it is seen.
std::optional<SkyState> compute_apparent_sky(ApparentSky& apparent, const core::Observer& observer,
                                             const StarsByBrightness& stars, std::span<const TleEntry> satellites,
                                             std::size_t max_stars, WallClock now = &std::chrono::system_clock::now);

}  // namespace ambrelis::kiosk
