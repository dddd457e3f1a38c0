/*
 * Converts between system_clock instants and Julian dates held as doubles, brings angles into one
 * positive turn, and splits instants into UTC calendar fields, rounding down so that times before
 * 1970 work too.
 */
#include "ambrelis/core/time.hpp"

#include <cmath>

namespace ambrelis::core {

Time Time::from_epoch(std::chrono::system_clock::time_point instant) {
    // Whole seconds and the sub-second part are divided separately, so that an
    // instant on a whole second (2000-01-01T12:00:00Z) gives an exact Julian date.
    const auto since_epoch = instant.time_since_epoch();
    // floor, unlike a truncating cast, keeps the fraction non-negative before 1970: -0.25 s
    // becomes -1 s plus 750,000,000 ns.
    const auto whole_s = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto fraction_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - whole_s);
    const double days = static_cast<double>(whole_s.count()) / kSecondsPerDay +
                        static_cast<double>(fraction_ns.count()) / (kSecondsPerDay * 1e9);
    return Time{kUnixEpochJd + days};
}

double normalize_deg(double angle_deg) {
    const double r = std::fmod(angle_deg, kDegreesPerTurn);
    // fmod keeps the sign of the dividend: -10 stays -10 and becomes 350 here, while 370 is
    // already 10.
    return r < 0.0 ? r + kDegreesPerTurn : r;
}

std::chrono::system_clock::time_point instant_from_jd(double jd_utc) {
    const double seconds = (jd_utc - kUnixEpochJd) * kSecondsPerDay;
    const auto whole_s = std::floor(seconds);
    // Rounding can give a full 1e9 ns; the duration sum below carries it into the next second.
    // Near today's dates a double Julian date resolves only about 40 microseconds.
    const auto fraction_ns = std::llround((seconds - whole_s) * 1e9);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(static_cast<long long>(whole_s)) + std::chrono::nanoseconds(fraction_ns)));
}

UtcCalendar utc_calendar(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    // One second before 1970 falls on 1969-12-31, leaving 23:59:59 as the clock time.
    const auto day_start = floor<days>(instant);
    const year_month_day date{day_start};
    const hh_mm_ss<seconds> clock{floor<seconds>(instant - day_start)};
    return UtcCalendar{
        static_cast<std::int32_t>(static_cast<int>(date.year())),
        static_cast<std::uint8_t>(static_cast<unsigned>(date.month())),
        static_cast<std::uint8_t>(static_cast<unsigned>(date.day())),
        static_cast<std::uint8_t>(clock.hours().count()),
        static_cast<std::uint8_t>(clock.minutes().count()),
        static_cast<std::uint8_t>(clock.seconds().count()),
    };
}

}  // namespace ambrelis::core
