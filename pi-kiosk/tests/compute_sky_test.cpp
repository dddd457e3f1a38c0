/*
 * Pins what compute_sky returns for given catalogues, star limit and clock. The clock is passed in
 * as a function, so the tests fix the instant and can compare positions with worked numbers or
 * with a second calculation made from the core library. The catalogues are built in code or read
 * from a test data file, and stars go through StarsByBrightness before the call. The result is
 * optional, so the tests that read a snapshot first assert that there is one.
 */
#include "sky/compute_sky.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_data.hpp"

#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/sgp4/element_set.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {
namespace {

using std::chrono::system_clock;

// 2000-01-01T12:00:00Z, the instant of the worked body positions.
system_clock::time_point j2000_noon() { return system_clock::time_point(std::chrono::seconds(946728000)); }
// One second before the epoch, the latest whole second that counts as before 1970.
system_clock::time_point before_1970() { return system_clock::time_point(std::chrono::seconds(-1)); }

// Right ascension follows from hip, so star 50 gets 500 degrees, more than a full turn. That does
// no harm near the poles, where the declination alone settles whether a star is up.
Star star(std::int32_t hip, double dec_deg, double mag, std::optional<std::string> name = std::nullopt) {
    return Star{hip, std::move(name), 10.0 * hip, dec_deg, mag};
}

// "s" and the number. (Built by appending: GCC 12 gives a false -Wrestrict for "s" + std::string.)
std::string star_name(int number) {
    std::string name = "s";
    name += std::to_string(number);
    return name;
}

// Both catalogues are empty, so whatever the snapshot holds comes from the bodies and the
// observer.
TEST(ComputeSky, BodiesAtJ2000NoonAreTheOnesAboveMinusTwoDegreesInBodyOrder) {
    const auto sky = compute_sky(core::Observer::atlanta(), {}, {}, 40, &j2000_noon);
    ASSERT_TRUE(sky.has_value());
    // Sun -8.8362, Mercury -2.6825, Mars, Jupiter and Saturn are below -2 degrees at this instant.
    ASSERT_EQ(sky->celestials.size(), 2u);
    EXPECT_EQ(sky->celestials[0].body, "Moon");
    // The tolerance is half a unit of the fourth decimal, the precision of the worked values.
    EXPECT_NEAR(sky->celestials[0].altitude_deg, 38.8346, 5e-5);
    EXPECT_NEAR(sky->celestials[0].azimuth_deg, 145.9881, 5e-5);
    EXPECT_EQ(sky->celestials[1].body, "Venus");
    EXPECT_NEAR(sky->celestials[1].altitude_deg, 23.1482, 5e-5);
    EXPECT_NEAR(sky->celestials[1].azimuth_deg, 134.4004, 5e-5);
    EXPECT_EQ(sky->timestamp, std::chrono::system_clock::time_point(std::chrono::seconds(946728000)));
    EXPECT_TRUE(sky->stars.empty());
    EXPECT_TRUE(sky->satellites.empty());
    EXPECT_EQ(sky->tle_count, 0u);
    EXPECT_EQ(sky->observer.name, "Atlanta, GA");
}

TEST(ComputeSky, ListsTheBrightestStarsAboveTheHorizonWithTiesInCatalogueOrder) {
    // Declination +89 is always up for Atlanta, -89 never.
    std::vector<Star> stars;
    // Stars i and i + 25 share a magnitude: 0 and 25 have 5.0, the faintest, while 24 and 49 have
    // 2.6, the brightest.
    for (int i = 0; i < 50; ++i) stars.push_back(star(i + 1, 89.0, 5.0 - 0.1 * (i % 25), star_name(i)));
    stars.push_back(star(100, -89.0, -5.0));  // brightest of all, below the horizon
    const StarsByBrightness ordered(stars);
    const auto sky = compute_sky(core::Observer::atlanta(), ordered, {}, 40, &j2000_noon);
    ASSERT_TRUE(sky.has_value());
    ASSERT_EQ(sky->stars.size(), 40u);
    // Magnitudes come in pairs (i and i + 25); each pair keeps catalogue order.
    for (std::size_t k = 0; k < 40; ++k) {
        // Position 0 gives pair 24 and index 24, position 1 the same pair and index 49. Position
        // 39 gives pair 5 and index 30, so the pairs fainter than that fall outside the limit of
        // 40.
        const int pair = 24 - static_cast<int>(k / 2);
        const int expected_index = pair + (k % 2 == 0 ? 0 : 25);
        EXPECT_EQ(sky->stars[k].hip, expected_index + 1) << "position " << k;
        EXPECT_EQ(sky->stars[k].name, star_name(expected_index));
        EXPECT_GT(sky->stars[k].altitude_deg, 0.0);
    }
    // A limit of zero still gives a snapshot, with an empty star list.
    const auto none = compute_sky(core::Observer::atlanta(), ordered, {}, 0, &j2000_noon);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->stars.empty());
}

// A catalogue whose file order has nothing to do with brightness, with many equal magnitudes (-0.0
// beside 0.0 among them), against the plain rule: place every star, keep those above the horizon,
// sort them stably by magnitude, list the first max_stars.
TEST(ComputeSky, ListedStarsAreTheFirstOfAStableSortOfEveryVisibleStar) {
    const double magnitudes[] = {3.0, -0.0, 1.5, 0.0, -1.0, 1.5, 6.0, 0.0};
    std::vector<Star> stars;
    std::uint32_t random = 12345;
    // The seed is fixed and the unsigned product wraps modulo 2^32, so each run builds the same
    // catalogue. The callers shift out the low 8 bits because those of such a generator repeat
    // after short periods.
    const auto next = [&random] { return random = random * 1664525u + 1013904223u; };
    for (int i = 0; i < 600; ++i) {
        const double ra_deg = (next() >> 8) % 36000 / 100.0;
        // The remainder runs from 0 to 17998, which gives declinations from -89.99 to 89.99.
        const double dec_deg = (next() >> 8) % 17999 / 100.0 - 89.99;
        const double mag = magnitudes[(next() >> 8) % std::size(magnitudes)];
        Star entry{i + 1, std::nullopt, ra_deg, dec_deg, mag};
        // One star in three has a name, so the comparison below covers both present and absent
        // names.
        if (i % 3 == 0) entry.name = star_name(i);
        stars.push_back(std::move(entry));
    }
    const StarsByBrightness ordered(stars);

    // The unary plus turns a lambda without captures into a plain function pointer, like
    // &j2000_noon. The later hours turn the sky, so other stars are up.
    const WallClock instants[] = {&j2000_noon, +[] { return j2000_noon() + std::chrono::hours(7); },
                                  +[] { return j2000_noon() + std::chrono::hours(15); }};
    // The limits run from a single star to 601, one more than the catalogue holds.
    const std::size_t counts[] = {1, 2, 7, 40, 150, stars.size(), stars.size() + 1};
    for (const WallClock instant : instants) {
        // Must use the same observer and instant as compute_sky below, since the positions are
        // compared without tolerance.
        const core::LocalSiderealFrame frame(core::Observer::atlanta(), core::Time::from_epoch(instant()));
        std::vector<std::size_t> visible;
        for (std::size_t i = 0; i < stars.size(); ++i) {
            if (frame.altaz(stars[i].ra_deg, stars[i].dec_deg).altitude_deg > 0.0) visible.push_back(i);
        }
        // The comparison finds -0.0 and 0.0 equal, so stars of either magnitude stay in catalogue
        // order among themselves.
        std::stable_sort(visible.begin(), visible.end(),
                         [&stars](std::size_t a, std::size_t b) { return stars[a].mag < stars[b].mag; });
        for (const std::size_t max_stars : counts) {
            const auto sky = compute_sky(core::Observer::atlanta(), ordered, {}, max_stars, instant);
            ASSERT_TRUE(sky.has_value());
            ASSERT_EQ(sky->stars.size(), std::min(max_stars, visible.size())) << "max_stars " << max_stars;
            for (std::size_t k = 0; k < sky->stars.size(); ++k) {
                const Star& expected = stars[visible[k]];
                const core::AltAz position = frame.altaz(expected.ra_deg, expected.dec_deg);
                const StarDto& listed = sky->stars[k];
                ASSERT_EQ(listed.hip, expected.hip) << "max_stars " << max_stars << ", position " << k;
                EXPECT_EQ(listed.name, expected.name);
                // The equality check on the next line cannot tell -0.0 from 0.0; the sign bit
                // shows that the listed value is the star's own.
                EXPECT_EQ(std::signbit(listed.mag), std::signbit(expected.mag));
                EXPECT_EQ(listed.mag, expected.mag);
                EXPECT_EQ(listed.altitude_deg, position.altitude_deg);
                EXPECT_EQ(listed.azimuth_deg, position.azimuth_deg);
            }
        }
    }
}

TEST(ComputeSky, SatellitesAboveTheHorizonInCatalogueOrderAndAllCounted) {
    std::vector<TleEntry> entries = parse_tle_text(test_support::read_test_data("visual.tle")).entries;
    ASSERT_EQ(entries.size(), 157u);
    // An element set the propagator refuses (eccentricity above 1) is counted, not listed.
    sgp4::ElementSet broken = entries.front().satellite.elements();
    broken.eccentricity = 1.5;
    // Appended after the 157 sets of the file, which makes 158 to be counted.
    entries.push_back({"BROKEN", core::SatelliteModel(broken)});

    const auto clock = [] { return system_clock::time_point(std::chrono::seconds(1787400000)); };  // 2026-08-22
    const auto sky = compute_sky(core::Observer::atlanta(), {}, entries, 40, +clock);
    ASSERT_TRUE(sky.has_value());
    EXPECT_EQ(sky->tle_count, entries.size());
    std::vector<std::string> expected;
    const core::Time t = core::Time::from_epoch(clock());
    for (const auto& entry : entries) {
        // The result holds either a position or a failure; get_if gives null for a failure, so a
        // refused set never enters the expected list.
        const auto result = core::propagate_satellite(entry.satellite, core::Observer::atlanta(), t);
        if (const auto* position = std::get_if<core::AltAz>(&result); position && position->altitude_deg > 0.0) {
            expected.push_back(entry.name);
        }
    }
    // Without a satellite above the horizon the comparison below would pass on two empty lists.
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> listed;
    for (const auto& satellite : sky->satellites) listed.push_back(satellite.name);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "BROKEN"), 0);
}

TEST(ComputeSky, NoSnapshotWhenTheClockReadsBefore1970) {
    EXPECT_FALSE(compute_sky(core::Observer::atlanta(), {}, {}, 40, &before_1970).has_value());
}

}  // namespace
}  // namespace ambrelis::kiosk
