/*
 * Formats instants as text in fixed stack buffers and copies out exactly the length snprintf
 * reports. The Julian date and local-time forms both go through the whole-second UTC form, so a
 * change to its layout reaches them too. The RFC 3339 form does its own calendar split with
 * std::chrono and shares nothing with the others.
 */
#include "api/utc_text.hpp"

#include <cstdio>

#include "ambrelis/core/time.hpp"

namespace ambrelis::kiosk::api {

std::string utc_seconds_text(std::chrono::system_clock::time_point instant) {
    const core::UtcCalendar c = core::utc_calendar(instant);
    char text[40];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(c.year),
                      static_cast<unsigned>(c.month), static_cast<unsigned>(c.day), static_cast<unsigned>(c.hour),
                      static_cast<unsigned>(c.minute), static_cast<unsigned>(c.second));
    return std::string(text, static_cast<std::size_t>(length));
}

std::string utc_seconds_text(double jd_utc) { return utc_seconds_text(core::instant_from_jd(jd_utc)); }

std::string local_seconds_text(std::chrono::system_clock::time_point instant, std::int32_t utc_offset_s) {
    // Shifting the instant makes the UTC formatter print the local clock: 14:12:05Z with 7200 s
    // gives 16:12:05.
    std::string text = utc_seconds_text(instant + std::chrono::seconds(utc_offset_s));
    text.pop_back();  // the "Z"
    // The sign is written apart, so the divisions must see a positive number: -5400 gives 1 and
    // 30, hence "-01:30".
    const std::int32_t magnitude = utc_offset_s < 0 ? -utc_offset_s : utc_offset_s;
    char offset[16];
    int length = std::snprintf(offset, sizeof offset, "%c%02d:%02d", utc_offset_s < 0 ? '-' : '+', magnitude / 3600,
                               magnitude / 60 % 60);
    // For -1172 the magnitude splits into 0, 19 and 32, giving "-00:19:32".
    if (magnitude % 60 != 0) {
        length += std::snprintf(offset + length, sizeof offset - static_cast<std::size_t>(length), ":%02d",
                                magnitude % 60);
    }
    text.append(offset, static_cast<std::size_t>(length));
    return text;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
    // Removing the start of the UTC day leaves the time of day for hh_mm_ss.
    const auto day_start = floor<days>(since_epoch);
    const year_month_day date{sys_days{day_start}};
    const hh_mm_ss<nanoseconds> clock{since_epoch - day_start};
    char text[48];
    int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                      static_cast<long long>(clock.seconds().count()));
    std::string out(text, static_cast<std::size_t>(length));
    const long long fraction_ns = clock.subseconds().count();
    if (fraction_ns != 0) {
        // Takes the shortest form that loses nothing: 120'000'000 ns gives ".120", 120'500'000
        // gives ".120500".
        if (fraction_ns % 1'000'000 == 0) {
            length = std::snprintf(text, sizeof text, ".%03lld", fraction_ns / 1'000'000);
        } else if (fraction_ns % 1'000 == 0) {
            length = std::snprintf(text, sizeof text, ".%06lld", fraction_ns / 1'000);
        } else {
            length = std::snprintf(text, sizeof text, ".%09lld", fraction_ns);
        }
        out.append(text, static_cast<std::size_t>(length));
    }
    out += "+00:00";
    return out;
}

}  // namespace ambrelis::kiosk::api
