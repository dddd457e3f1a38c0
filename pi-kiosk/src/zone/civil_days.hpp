/*
 * Converts between dates and day numbers with integer arithmetic alone, usable at compile time.
 * Both directions count in 400-year eras of 146097 days and in years that begin in March, which
 * puts the leap day last.
 */
#pragma once
// Days since 1970-01-01 of a proleptic Gregorian date and back (H. Hinnant's "chrono-compatible
// low-level date algorithms", days_from_civil and civil_from_days).

#include <cstdint>

namespace ambrelis::kiosk::zone {

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1-12
    unsigned day;    // 1-31
};

constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, so `yoe` stays within 0 to 399. For 1970-01-01, y is
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<std::uint64_t>(y - era * 400);
    const std::uint64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year is not
    // counted into the next.
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Floor division of seconds into days.
constexpr std::int64_t days_of_seconds(std::int64_t s) { return s >= 0 ? s / 86400 : -((-s + 86399) / 86400); }

}  // namespace ambrelis::kiosk::zone
