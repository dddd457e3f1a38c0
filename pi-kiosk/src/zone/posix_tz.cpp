/*
 * Parses a POSIX TZ text and evaluates it for an instant. parse_posix_tz drives a Reader, whose
 * methods consume the text from left to right and report failure by false or an empty optional; a
 * failed read may leave the position advanced, so parsing gives up rather than trying again. The
 * resulting PosixTz holds offsets east of UTC. For an instant, utc_offset_s turns both rule dates
 * into UTC seconds of that year through rule_day and checks which side of them the instant lies
 * on.
 */
#include "zone/posix_tz.hpp"

#include <cctype>

#include "zone/civil_days.hpp"

namespace ambrelis::kiosk::zone {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool done() const { return pos_ == text_.size(); }
    // The '\0' at the end matches no letter, digit or separator, so the loops and `take` calls
    // below need no bounds check of their own.
    char peek() const { return done() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // A zone abbreviation: three or more letters, or anything but '>' between '<' and '>'.
    bool name() {
        if (take('<')) {
            const std::size_t close = text_.find('>', pos_);
            if (close == std::string_view::npos || close == pos_) return false;
            pos_ = close + 1;
            return true;
        }
        std::size_t n = 0;
        while (std::isalpha(static_cast<unsigned char>(peek()))) {
            ++pos_;
            ++n;
        }
        return n >= 3;
    }

    std::optional<int> number(int max) {
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
        int value = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + (text_[pos_++] - '0');
            // Checked after each digit, so a long run of digits is refused before `value` can
            // overflow.
            if (value > max) return std::nullopt;
        }
        return value;
    }

    // [+-]hh[:mm[:ss]], hours up to `max_hours`; seconds, sign as written.
    std::optional<std::int32_t> duration(int max_hours) {
        // The sign is kept apart because it covers minutes and seconds as well: "-3:30" is -(10800
        // + 1800) = -12600.
        int sign = 1;
        if (take('-')) {
            sign = -1;
        } else {
            take('+');
        }
        const auto hours = number(max_hours);
        if (!hours) return std::nullopt;
        std::int32_t seconds = *hours * 3600;
        if (take(':')) {
            const auto minutes = number(59);
            if (!minutes) return std::nullopt;
            seconds += *minutes * 60;
            if (take(':')) {
                const auto secs = number(59);
                if (!secs) return std::nullopt;
                seconds += *secs;
            }
        }
        return sign * seconds;
    }

    std::optional<RuleDate> rule_date() {
        RuleDate date{RuleDate::Kind::zero_based};
        if (take('J')) {
            const auto n = number(365);
            if (!n || *n < 1) return std::nullopt;
            date.kind = RuleDate::Kind::julian_no_leap;
            date.day = *n;
        } else if (take('M')) {
            const auto m = number(12);
            if (!m || *m < 1 || !take('.')) return std::nullopt;
            const auto w = number(5);
            if (!w || *w < 1 || !take('.')) return std::nullopt;
            const auto d = number(6);
            if (!d) return std::nullopt;
            // The text gives month, week, day, while RuleDate stores day, month, week. The time
            // keeps its default of 02:00 unless a "/" follows.
            date = {RuleDate::Kind::month_week_day, *d, *m, *w};
        } else {
            const auto n = number(365);
            if (!n) return std::nullopt;
            date.day = *n;
        }
        if (take('/')) {
            const auto time = duration(167);
            if (!time) return std::nullopt;
            date.time_s = *time;
        }
        return date;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Days since 1970 of the rule's date in `year`.
std::int64_t rule_day(const RuleDate& date, std::int64_t year) {
    const std::int64_t jan1 = days_from_civil(year, 1, 1);
    switch (date.kind) {
        case RuleDate::Kind::julian_no_leap:
            // J60 is 1 March in any year. In a leap year January 1 plus 59 days is 29 February,
            // hence the extra day from 60 on.
            return jan1 + date.day - 1 + (is_leap_year(year) && date.day >= 60 ? 1 : 0);
        case RuleDate::Kind::zero_based: return jan1 + date.day;
        case RuleDate::Kind::month_week_day: break;
    }
    const auto month = static_cast<unsigned>(date.month);
    const std::int64_t first = days_from_civil(year, month, 1);
    // 1970-01-01 was a Thursday (4).
    const std::int64_t first_weekday = ((first % 7) + 7 + 4) % 7;
    // First the first wanted weekday of the month, then whole weeks. M3.2.0 in 2026: 1 March is a
    // Sunday, so the result is 8 March. M10.5.0 in 2026: 4 October plus 28 days is 1 November,
    // which the loop below takes back to 25 October.
    std::int64_t day = first + (date.day - first_weekday + 7) % 7 + 7 * (date.week - 1);
    const std::int64_t next_month = month == 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, month + 1, 1);
    while (day >= next_month) day -= 7;  // week 5: the last such day of the month
    return day;
}

}  // namespace

std::optional<PosixTz> parse_posix_tz(std::string_view text) {
    Reader reader(text);
    if (!reader.name()) return std::nullopt;
    const auto std_offset = reader.duration(24);
    if (!std_offset) return std::nullopt;
    // POSIX counts offsets west of UTC as positive, so "EST5" is read as 18000 and stored as
    // -18000. The two dates given here stay in place when the text names daylight time without
    // dates.
    PosixTz tz{-*std_offset, std::nullopt, {RuleDate::Kind::month_week_day, 0, 3, 2}, {RuleDate::Kind::month_week_day, 0, 11, 1}};
    if (reader.done()) return tz;
    if (!reader.name()) return std::nullopt;
    // Daylight time is one hour ahead of standard time unless the text gives its own offset.
    tz.dst_offset_s = tz.std_offset_s + 3600;
    if (!reader.done() && reader.peek() != ',') {
        const auto dst_offset = reader.duration(24);
        if (!dst_offset) return std::nullopt;
        tz.dst_offset_s = -*dst_offset;
    }
    // Without dates, the United States' rule since 2007 (the default of most C libraries).
    if (reader.done()) return tz;
    if (!reader.take(',')) return std::nullopt;
    const auto start = reader.rule_date();
    if (!start || !reader.take(',')) return std::nullopt;
    const auto end = reader.rule_date();
    // Text left over after the second date makes the whole rule invalid.
    if (!end || !reader.done()) return std::nullopt;
    tz.dst_start = *start;
    tz.dst_end = *end;
    return tz;
}

std::int32_t PosixTz::utc_offset_s(std::int64_t utc_s) const {
    if (!dst_offset_s) return std_offset_s;
    // The year is taken in standard time, since the rule's dates are local: near New Year the UTC
    // year can differ.
    const std::int64_t year = civil_from_days(days_of_seconds(utc_s + std_offset_s)).year;
    // Each change happens at a wall time of the offset in effect before it.
    const std::int64_t start = rule_day(dst_start, year) * 86400 + dst_start.time_s - std_offset_s;
    // With EST5EDT and the default times, daylight time starts at 02:00 + 5 h = 07:00 UTC and ends
    // at 02:00 + 4 h = 06:00 UTC.
    const std::int64_t end = rule_day(dst_end, year) * 86400 + dst_end.time_s - *dst_offset_s;
    // When the start comes later in the year than the end, as in the southern hemisphere, daylight
    // time is what lies outside the span from end to start.
    const bool daylight = start < end ? (utc_s >= start && utc_s < end) : !(utc_s >= end && utc_s < start);
    return daylight ? *dst_offset_s : std_offset_s;
}

}  // namespace ambrelis::kiosk::zone
