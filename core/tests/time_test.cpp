/*
 * Checks the conversions between UTC instants, Julian dates and calendar fields, the normalization
 * of angles, and the default observer's values. Cases are written as calendar times, turned into
 * chrono instants by utc(), and passed through Time::from_epoch, instant_from_jd and utc_calendar.
 * Results that a double holds exactly are compared for equality; where the resolution of a Julian
 * date matters, a tolerance is used instead.
 */
#include "ambrelis/core/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "ambrelis/core/observer.hpp"

namespace ambrelis::core {
namespace {

using namespace std::chrono;

sys_time<nanoseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

TEST(TimeTest, FromEpochGivesTheUtcJulianDate) {
    struct Case {
        sys_time<nanoseconds> instant;
        double jd;
    };
    // A Julian day begins at noon, so midnight falls on .5. 18:00 on the last day of 1999 is 0.75
    // day before 2451545.0, hence 2451544.25. These quarter-day fractions are exact in binary,
    // which is why equality can be asked for.
    const Case cases[] = {
        {utc(2000, 1, 1, 12, 0, 0), 2451545.0},    {utc(2000, 1, 1, 0, 0, 0), 2451544.5},
        {utc(1970, 1, 1, 0, 0, 0), 2440587.5},     {utc(2000, 1, 2, 6, 0, 0), 2451545.75},
        {utc(1999, 12, 31, 18, 0, 0), 2451544.25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Time::from_epoch(time_point_cast<system_clock::duration>(c.instant)).jd_utc, c.jd) << c.jd;
    }
}

TEST(TimeTest, J2000HasZeroDaysAndCenturies) {
    const Time t = Time::from_epoch(utc(2000, 1, 1, 12, 0, 0));
    EXPECT_EQ(t.days_since_j2000(), 0.0);
    EXPECT_EQ(t.centuries_since_j2000(), 0.0);
    const Time next_century{2451545.0 + 36525.0};
    EXPECT_EQ(next_century.centuries_since_j2000(), 1.0);
}

TEST(TimeTest, SubSecondPartIsKept) {
    // 0.25 s after J2000; the Julian date resolution there is about 40 microseconds.
    const Time t = Time::from_epoch(utc(2000, 1, 1, 12, 0, 0, 250'000'000));
    // The tolerance of 100 microseconds leaves room for about two such steps.
    EXPECT_NEAR(t.days_since_j2000() * 86400.0, 0.25, 1e-4);
}

TEST(TimeTest, NormalizeDegreesFollowsTheRemainderRule) {
    struct Case {
        double in;
        double out;
    };
    // -720.5 leaves a remainder of -0.5 and gains 360 to give 359.5; 1e6 is 2777 full turns plus
    // 280.
    const Case cases[] = {
        {-30.0, 330.0}, {725.0, 5.0},    {360.0, 0.0}, {0.0, 0.0},
        {359.5, 359.5}, {-720.5, 359.5}, {1e6, 280.0}, {-1e-20, 360.0},  // tiny negative rounds up to 360
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_deg(c.in), c.out) << c.in;
    }
    // The remainder of -360 is -0.0, which is not below zero: it stays negative zero.
    const double minus_full_turn = normalize_deg(-360.0);
    EXPECT_EQ(minus_full_turn, 0.0);
    EXPECT_TRUE(std::signbit(minus_full_turn));
    EXPECT_TRUE(std::isnan(normalize_deg(NAN)));
}

TEST(TimeTest, JulianDateRoundTripsToTheCalendar) {
    struct Case {
        sys_time<nanoseconds> instant;
        UtcCalendar calendar;
    };
    // The fractions of a second lie well away from a whole second, or the Julian date is exact as
    // at J2000 noon, so a round-trip error of microseconds cannot change the truncated second.
    const Case cases[] = {
        {utc(2000, 1, 1, 12, 0, 0), {2000, 1, 1, 12, 0, 0}},
        {utc(2024, 2, 29, 23, 59, 59, 500'000'000), {2024, 2, 29, 23, 59, 59}},
        {utc(2031, 12, 31, 0, 0, 7, 900'000'000), {2031, 12, 31, 0, 0, 7}},
        {utc(1969, 7, 20, 20, 17, 40, 400'000'000), {1969, 7, 20, 20, 17, 40}},
    };
    for (const Case& c : cases) {
        const auto instant = time_point_cast<system_clock::duration>(c.instant);
        const auto back = instant_from_jd(Time::from_epoch(instant).jd_utc);
        EXPECT_LT(abs(back - instant), microseconds{50});
        const UtcCalendar cal = utc_calendar(back);
        EXPECT_EQ(cal.year, c.calendar.year);
        EXPECT_EQ(cal.month, c.calendar.month);
        EXPECT_EQ(cal.day, c.calendar.day);
        EXPECT_EQ(cal.hour, c.calendar.hour);
        EXPECT_EQ(cal.minute, c.calendar.minute);
        EXPECT_EQ(cal.second, c.calendar.second);
    }
}

TEST(TimeTest, CalendarTruncatesTheSecond) {
    const UtcCalendar cal =
        utc_calendar(time_point_cast<system_clock::duration>(utc(2000, 1, 1, 0, 0, 0, 999'999'999)));
    EXPECT_EQ(cal.second, 0);
    // One millisecond before the epoch the count is negative. Rounding it toward zero would give
    // the first second of 1970, so the split has to round down.
    const UtcCalendar before_epoch =
        utc_calendar(time_point_cast<system_clock::duration>(utc(1969, 12, 31, 23, 59, 59, 999'000'000)));
    EXPECT_EQ(before_epoch.year, 1969);
    EXPECT_EQ(before_epoch.second, 59);
}

TEST(ObserverTest, AtlantaIsTheDefault) {
    const Observer atlanta = Observer::atlanta();
    EXPECT_EQ(atlanta.name, "Atlanta, GA");
    EXPECT_EQ(atlanta.name.size(), 11u);
    EXPECT_EQ(atlanta.latitude_deg, 33.749);
    EXPECT_EQ(atlanta.longitude_deg, -84.388);
    EXPECT_EQ(atlanta.elevation_m, 320.0);
}

}  // namespace
}  // namespace ambrelis::core
