// The almanac's texts: the date query, the Moon's phase names, the sixteen compass points and the
// local times with their offsets.
#include <chrono>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "api/almanac_document.hpp"
#include "api/almanac_query.hpp"
#include "api/passes_document.hpp"
#include "api/utc_text.hpp"

namespace ambrelis::kiosk::api {
namespace {

TEST(AlmanacQuery, DatesReadAndRefused) {
    // std::get throws if the query was refused, so an unexpected error fails the test instead of
    // passing as a missing date.
    const auto date_of = [](const char* query) { return std::get<AlmanacQuery>(read_almanac_query(query)).date; };
    // A query without `date` is accepted and leaves the date empty, also when it has another
    // field.
    EXPECT_FALSE(date_of(""));
    EXPECT_FALSE(date_of("days=3"));
    const auto leap = date_of("date=2024-02-29");
    ASSERT_TRUE(leap);
    EXPECT_EQ(leap->year, 2024);
    EXPECT_EQ(leap->month, 2u);
    EXPECT_EQ(leap->day, 29u);
    // Both ends of the range are included; the days just outside are among the refused cases
    // below.
    EXPECT_TRUE(date_of("date=1900-01-01"));
    EXPECT_TRUE(date_of("date=2199-12-31"));

    struct Case {
        const char* query;
        const char* message;
    };
    const char* kInvalid = "invalid value for `date`: expected a date YYYY-MM-DD";
    const char* kOutOfRange = "`date` out of range: from 1900-01-01 to 2199-12-31";
    // The message tells a malformed or impossible date from a real one outside the range. 2100 is
    // divisible by 100 but not by 400, so it has no 29 February, and a month of one digit, a sign
    // or a time after the date is malformed too.
    for (const Case c : {Case{"date=2026-13-01", kInvalid}, Case{"date=2026-02-29", kInvalid},
                         Case{"date=2100-02-29", kInvalid}, Case{"date=2026-1-01", kInvalid},
                         Case{"date=", kInvalid}, Case{"date=2026-01-01T00:00", kInvalid},
                         Case{"date=+026-01-01", kInvalid}, Case{"date=1899-12-31", kOutOfRange},
                         Case{"date=2200-01-01", kOutOfRange},
                         Case{"date=2026-01-01&date=2026-01-02", "duplicate field `date`"}}) {
        const auto read = read_almanac_query(c.query);
        // Stops here on an accepted query, as std::get in the next line would throw; the streamed
        // query shows which case failed.
        ASSERT_TRUE(std::holds_alternative<QueryError>(read)) << c.query;
        EXPECT_EQ(std::get<QueryError>(read).message, c.message) << c.query;
    }
}

TEST(AlmanacText, MoonPhaseNamesByElongation) {
    struct Case {
        double elongation_deg;
        const char* name;
    };
    // Pairs of values close in on the borders: 6.5 is still new moon and 6.6 no longer, while
    // 353.6 is new moon again on the other side of the circle. The principal phases are thus
    // narrow bands around 0, 90, 180 and 270 degrees. -90 must wrap to 270.
    for (const Case c : {Case{0.0, "new moon"}, Case{6.5, "new moon"}, Case{6.6, "waxing crescent"},
                         Case{83.4, "waxing crescent"}, Case{90.0, "first quarter"}, Case{96.6, "waxing gibbous"},
                         Case{180.0, "full moon"}, Case{187.0, "waning gibbous"}, Case{270.0, "last quarter"},
                         Case{300.0, "waning crescent"}, Case{353.6, "new moon"}, Case{-90.0, "last quarter"}}) {
        EXPECT_EQ(moon_phase_name(c.elongation_deg), c.name) << c.elongation_deg;
    }
}

TEST(AlmanacText, SixteenCompassPoints) {
    struct Case {
        double azimuth_deg;
        const char* point;
    };
    // Each point covers 22.5 degrees around its centre, so N ends at 11.25 and begins at 348.75,
    // with a case on either side of both. WSW begins at 236.25, just below 237. Values outside one
    // turn wrap: -22.5 is 337.5, and 810 is 90.
    for (const Case c : {Case{0.0, "N"}, Case{11.2, "N"}, Case{11.3, "NNE"}, Case{45.0, "NE"}, Case{221.0, "SW"},
                         Case{237.0, "WSW"}, Case{348.7, "NNW"}, Case{348.8, "N"}, Case{-22.5, "NNW"},
                         Case{720.0 + 90.0, "E"}}) {
        EXPECT_EQ(compass_point_16(c.azimuth_deg), c.point) << c.azimuth_deg;
    }
}

TEST(AlmanacText, LocalTimesCarryTheirOffset) {
    using std::chrono::seconds;
    // One instant is printed with several offsets, so both the shifted clock time and the suffix
    // are checked.
    const std::chrono::system_clock::time_point instant{seconds(1797603125)};  // 2026-12-18T14:12:05Z
    EXPECT_EQ(local_seconds_text(instant, 7200), "2026-12-18T16:12:05+02:00");
    EXPECT_EQ(local_seconds_text(instant, -18000), "2026-12-18T09:12:05-05:00");
    EXPECT_EQ(local_seconds_text(instant, 0), "2026-12-18T14:12:05+00:00");
    // 14:12:05 plus 10:30 passes midnight, so the date has to move on as well.
    EXPECT_EQ(local_seconds_text(instant, 37800), "2026-12-19T00:42:05+10:30");
    // An offset that is not a whole minute gets its seconds in the suffix, whereas the cases above
    // print hours and minutes only. 14:12:05 less 4:42:46 is 09:29:19.
    EXPECT_EQ(local_seconds_text(instant, -(4 * 3600 + 42 * 60 + 46)), "2026-12-18T09:29:19-04:42:46");
}

}  // namespace
}  // namespace ambrelis::kiosk::api
