#pragma once
// The POSIX TZ rule a TZif file ends with ("EST5EDT,M3.2.0,M11.1.0", "<-03>3", "IST-1GMT0,M10.5.0,
// M3.5.0/1"): the offsets of the zone after its last listed transition (POSIX.1-2017 section 8.3,
// with RFC 8536's extensions: transition hours from -167 to 167).

#include <cstdint>
#include <optional>
#include <string_view>

namespace ambrelis::kiosk::zone {

// A date of the rule: "Jn" (1-365, 29 February never counted), "n" (0-365, counted) or "Mm.w.d"
// (day d, 0 Sunday, of week w of month m, 5 the last).
struct RuleDate {
    enum class Kind : std::uint8_t { julian_no_leap, zero_based, month_week_day } kind;
    int day = 0;  // n, or d of Mm.w.d
    int month = 0;
    int week = 0;
    std::int32_t time_s = 7200;  // local wall time of the change, 02:00 by default
};

struct PosixTz {
    std::int32_t std_offset_s;  // east of UTC (the POSIX text's sign inverted)
    std::optional<std::int32_t> dst_offset_s;
    RuleDate dst_start;  // in standard time
    RuleDate dst_end;    // in daylight time

    // The offset (seconds east of UTC) in effect at an instant (seconds since 1970, UTC).
    std::int32_t utc_offset_s(std::int64_t utc_s) const;
};

// The rule of a footer, or nothing when the text is not one.
std::optional<PosixTz> parse_posix_tz(std::string_view text);

}  // namespace ambrelis::kiosk::zone
