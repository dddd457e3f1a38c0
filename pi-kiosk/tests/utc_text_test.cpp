#include "api/utc_text.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace ambrelis::kiosk::api {
namespace {

TEST(UtcSecondsText, TruncatesTheSecond) {
    constexpr double kJ2000Jd = 2451545.0;  // 2000-01-01T12:00:00Z
    EXPECT_EQ(utc_seconds_text(kJ2000Jd), "2000-01-01T12:00:00Z");
    EXPECT_EQ(utc_seconds_text(kJ2000Jd + 137.9 / 86400.0), "2000-01-01T12:02:17Z");
    EXPECT_EQ(utc_seconds_text(2451544.5 - 0.4 / 86400.0), "1999-12-31T23:59:59Z");
    EXPECT_EQ(utc_seconds_text(2461041.5 + 86399.5 / 86400.0), "2026-01-01T23:59:59Z");
    EXPECT_EQ(utc_seconds_text(std::chrono::system_clock::time_point(std::chrono::milliseconds(-1))),
              "1969-12-31T23:59:59Z");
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
}  // namespace ambrelis::kiosk::api
