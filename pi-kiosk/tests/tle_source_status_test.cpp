/*
 * Checks that epoch_spread reduces a parsed TLE list to its newest, median and oldest epoch as
 * Julian dates, and gives nullopt for an empty list. The text passes through parse_tle_text first,
 * so the test also needs that parser to keep two entries with the same catalogue number.
 */
#include <string>

#include <gtest/gtest.h>

#include "sky/tle_source_status.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {
namespace {

TEST(EpochSpread, NewestMedianOldestOfTheHeldList) {
    EXPECT_EQ(epoch_spread({}), std::nullopt);
    // Epochs: day 234.64151817, 234.29953053 and 230.5 of 2026.
    const std::string text =
        "A\n1 00694U 63047A   26234.64151817  .00001491  00000+0  17122-3 0  9999\n"
        "2 00694  30.3542 347.7243 0545395 103.6058 262.5860 14.12620354155101\n"
        "B\n1 00733U 64002A   26234.29953053  .00000109  00000+0  55846-4 0  9999\n"
        "2 00733  99.1154 256.5968 0033608 135.0798 225.3113 14.34087655262031\n"
        "C\n1 00733U 64002A   26230.50000000  .00000109  00000+0  55846-4 0  9994\n"
        "2 00733  99.1154 256.5968 0033608 135.0798 225.3113 14.34087655262031\n";
    const TleList list = parse_tle_text(text).entries;
    ASSERT_EQ(list.size(), 3u);
    // Day 1 of 2026 (January 1.0) is JD 2461041.5; the epochs are truncated to whole seconds.
    const double day0_jd = 2461041.5 - 1.0;
    const auto spread = epoch_spread(list);
    ASSERT_TRUE(spread);
    // The tolerance of 2e-5 day is about 1.7 s, enough for the up to one second lost by
    // truncation.
    EXPECT_NEAR(spread->newest_jd, day0_jd + 234.64151817, 2e-5);
    EXPECT_NEAR(spread->median_jd, day0_jd + 234.29953053, 2e-5);
    EXPECT_NEAR(spread->oldest_jd, day0_jd + 230.5, 2e-5);

    // Dropping the first entry leaves an even count.
    const TleList two(list.begin() + 1, list.end());
    EXPECT_NEAR(epoch_spread(two)->median_jd, day0_jd + (234.29953053 + 230.5) / 2, 2e-5) << "mean of the middle two";
}

}  // namespace
}  // namespace ambrelis::kiosk
