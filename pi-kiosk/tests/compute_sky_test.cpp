#include "sky/compute_sky.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_data.hpp"

#include "ambrelis/core/sat.hpp"
#include "ambrelis/sgp4/element_set.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {
namespace {

using std::chrono::system_clock;

// 2000-01-01T12:00:00Z, the instant of the worked body positions.
system_clock::time_point j2000_noon() { return system_clock::time_point(std::chrono::seconds(946728000)); }
system_clock::time_point before_1970() { return system_clock::time_point(std::chrono::seconds(-1)); }

Star star(std::int32_t hip, double dec_deg, double mag, std::optional<std::string> name = std::nullopt) {
    return Star{hip, std::move(name), 10.0 * hip, dec_deg, mag};
}

TEST(ComputeSky, BodiesAtJ2000NoonAreTheOnesAboveMinusTwoDegreesInBodyOrder) {
    const auto sky = compute_sky(core::Observer::atlanta(), {}, {}, 40, &j2000_noon);
    ASSERT_TRUE(sky.has_value());
    // Sun -8.8362, Mercury -2.6825, Mars, Jupiter and Saturn are below -2 degrees at this instant.
    ASSERT_EQ(sky->celestials.size(), 2u);
    EXPECT_EQ(sky->celestials[0].body, "Moon");
    EXPECT_NEAR(sky->celestials[0].altitude_deg, 38.8346, 5e-5);
    EXPECT_NEAR(sky->celestials[0].azimuth_deg, 145.9881, 5e-5);
    EXPECT_EQ(sky->celestials[1].body, "Venus");
    EXPECT_NEAR(sky->celestials[1].altitude_deg, 23.1482, 5e-5);
    EXPECT_NEAR(sky->celestials[1].azimuth_deg, 134.4004, 5e-5);
    EXPECT_EQ(sky->timestamp_utc, "2000-01-01T12:00:00+00:00");
    EXPECT_TRUE(sky->stars.empty());
    EXPECT_TRUE(sky->satellites.empty());
    EXPECT_EQ(sky->tle_count, 0u);
    EXPECT_EQ(sky->observer.name, "Atlanta, GA");
}

TEST(ComputeSky, ListsTheBrightestStarsAboveTheHorizonWithTiesInCatalogueOrder) {
    // Declination +89 is always up for Atlanta, -89 never.
    std::vector<Star> stars;
    for (int i = 0; i < 50; ++i) stars.push_back(star(i + 1, 89.0, 5.0 - 0.1 * (i % 25), "s" + std::to_string(i)));
    stars.push_back(star(100, -89.0, -5.0));  // brightest of all, below the horizon
    const auto sky = compute_sky(core::Observer::atlanta(), stars, {}, 40, &j2000_noon);
    ASSERT_TRUE(sky.has_value());
    ASSERT_EQ(sky->stars.size(), 40u);
    // Magnitudes come in pairs (i and i + 25); each pair keeps catalogue order.
    for (std::size_t k = 0; k < 40; ++k) {
        const int pair = 24 - static_cast<int>(k / 2);
        const int expected_index = pair + (k % 2 == 0 ? 0 : 25);
        EXPECT_EQ(sky->stars[k].hip, expected_index + 1) << "position " << k;
        EXPECT_EQ(sky->stars[k].name, "s" + std::to_string(expected_index));
        EXPECT_GT(sky->stars[k].altitude_deg, 0.0);
    }
    const auto none = compute_sky(core::Observer::atlanta(), stars, {}, 0, &j2000_noon);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->stars.empty());
}

TEST(ComputeSky, SatellitesAboveTheHorizonInCatalogueOrderAndAllCounted) {
    std::vector<TleEntry> entries = parse_tle_text(test_support::read_test_data("visual.tle")).entries;
    ASSERT_EQ(entries.size(), 157u);
    // An element set the propagator refuses (eccentricity above 1) is counted, not listed.
    sgp4::ElementSet broken = entries.front().satellite.elements();
    broken.eccentricity = 1.5;
    entries.push_back({"BROKEN", core::SatelliteModel(broken)});

    const auto clock = [] { return system_clock::time_point(std::chrono::seconds(1787400000)); };  // 2026-08-22
    const auto sky = compute_sky(core::Observer::atlanta(), {}, entries, 40, +clock);
    ASSERT_TRUE(sky.has_value());
    EXPECT_EQ(sky->tle_count, entries.size());
    std::vector<std::string> expected;
    const core::Time t = core::Time::from_epoch(clock());
    for (const auto& entry : entries) {
        const auto result = core::propagate_satellite(entry.satellite, core::Observer::atlanta(), t);
        if (const auto* position = std::get_if<core::AltAz>(&result); position && position->altitude_deg > 0.0) {
            expected.push_back(entry.name);
        }
    }
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> listed;
    for (const auto& satellite : sky->satellites) listed.push_back(satellite.name);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "BROKEN"), 0);
}

TEST(ComputeSky, NoSnapshotWhenTheClockReadsBefore1970) {
    EXPECT_FALSE(compute_sky(core::Observer::atlanta(), {}, {}, 40, &before_1970).has_value());
}

TEST(Rfc3339Utc, FractionDigitsFollowThePrecisionOfTheReading) {
    using namespace std::chrono;
    const auto base = system_clock::time_point(seconds(946728000));
    const struct {
        nanoseconds offset;
        const char* text;
    } cases[] = {
        {nanoseconds(0), "2000-01-01T12:00:00+00:00"},
        {milliseconds(250), "2000-01-01T12:00:00.250+00:00"},
        {microseconds(1), "2000-01-01T12:00:00.000001+00:00"},
        {nanoseconds(123456789), "2000-01-01T12:00:00.123456789+00:00"},
        {hours(12) + seconds(1), "2000-01-02T00:00:01+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rfc3339_utc(base + duration_cast<system_clock::duration>(c.offset)), c.text);
    }
}

}  // namespace
}  // namespace ambrelis::kiosk
