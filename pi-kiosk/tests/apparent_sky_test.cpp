#include "sky/apparent_sky.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ambrelis/core/units.hpp"
#include "sky/compute_sky.hpp"

namespace ambrelis::kiosk {
namespace {

using std::chrono::system_clock;

// A spread of stars all over the sky, with distinct magnitudes (the order of brightness is the
// catalogue order).
std::vector<Star> sky_of_stars() {
    std::vector<Star> stars;
    for (std::int32_t i = 0; i < 120; ++i) {
        stars.push_back(Star{i + 1, std::nullopt, 3.0 * i, -80.0 + (160.0 * (i % 17)) / 16.0, 0.01 * i});
    }
    return stars;
}

system_clock::time_point at(std::int64_t seconds) { return system_clock::time_point(std::chrono::seconds(seconds)); }

// The stars' directions are kept from one snapshot to the next within a minute and dropped at the
// next: a snapshot from a kept ApparentSky equals one from a fresh ApparentSky, whatever came before
// (a first snapshot that reached fewer stars, the same minute, a new minute, a step back in time).
TEST(ApparentSky, KeptDirectionsGiveWhatAFreshSkyGives) {
    const std::vector<Star> catalogue = sky_of_stars();
    const StarsByBrightness stars(catalogue);
    const core::Observer observer = core::Observer::atlanta();
    ApparentSky kept(observer, {});
    struct Step {
        std::int64_t seconds;
        std::size_t max_stars;
    };
    // 946728000: 2000-01-01T12:00:00Z.
    const Step steps[] = {{946728000, 5}, {946728003, 40}, {946728057, 40}, {946728063, 40},
                          {946728123, 200}, {946728006, 40}, {946900000, 40}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        static system_clock::time_point instant;
        instant = at(step.seconds);
        const WallClock clock = [] { return instant; };
        ApparentSky fresh(observer, {});
        const auto from_kept = compute_apparent_sky(kept, observer, stars, {}, step.max_stars, clock);
        const auto from_fresh = compute_apparent_sky(fresh, observer, stars, {}, step.max_stars, clock);
        ASSERT_TRUE(from_kept && from_fresh);
        ASSERT_EQ(from_kept->stars.size(), from_fresh->stars.size());
        ASSERT_FALSE(from_kept->stars.empty());
        for (std::size_t i = 0; i < from_kept->stars.size(); ++i) {
            EXPECT_EQ(from_kept->stars[i].hip, from_fresh->stars[i].hip);
            EXPECT_EQ(from_kept->stars[i].altitude_deg, from_fresh->stars[i].altitude_deg);
            EXPECT_EQ(from_kept->stars[i].azimuth_deg, from_fresh->stars[i].azimuth_deg);
        }
    }
}

// The apparent snapshot chooses its stars as the geometric one does (brightest first until max_stars
// are up), against the refracted horizon; a star just below the geometric horizon is lifted above it.
TEST(ApparentSky, ChoosesStarsAsTheGeometricSnapshotDoes) {
    const std::vector<Star> catalogue = sky_of_stars();
    const StarsByBrightness stars(catalogue);
    const core::Observer observer = core::Observer::atlanta();
    ApparentSky apparent(observer, {});
    const auto clock = [] { return at(946728000); };
    const auto sky = compute_apparent_sky(apparent, observer, stars, {}, 10, clock);
    ASSERT_TRUE(sky.has_value());
    ASSERT_EQ(sky->stars.size(), 10u);
    std::int32_t previous = 0;
    for (const StarDto& star : sky->stars) {
        EXPECT_GT(star.altitude_deg, 0.0);
        EXPECT_GT(star.hip, previous) << "brightest first";
        previous = star.hip;
    }
    // Every star skipped before the tenth is below the observed horizon.
    const core::Astrometry context = core::astrometry_at(observer, core::Time{core::kJ2000Jd}, {});
    const core::ObservationFrame frame(context);
    for (const Star& star : catalogue) {
        if (star.hip >= sky->stars.back().hip) break;
        const bool listed = std::any_of(sky->stars.begin(), sky->stars.end(),
                                        [&](const StarDto& dto) { return dto.hip == star.hip; });
        EXPECT_EQ(listed, frame.observe(core::star_cirs(context, star.ra_deg, star.dec_deg)).altaz().altitude_deg > 0.0)
            << star.hip;
    }
}

}  // namespace
}  // namespace ambrelis::kiosk
