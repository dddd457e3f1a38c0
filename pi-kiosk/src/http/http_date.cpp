#include "http/http_date.hpp"

#include <array>
#include <chrono>
#include <cstdio>

namespace ambrelis::kiosk::http {
namespace {

// Starts at Thursday because day 0, 1970-01-01, was one; the day count modulo 7 is then the index.
constexpr std::array<std::string_view, 7> kWeekdays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, 0 for 1 March; the 153/5 term yields the 31/30-day month
    // pattern. 6 November gives (153 * 8 + 2) / 5 + 5 = 250.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years always have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1994-11-06: 4 * 146097 + 144155 - 719468 = 9075.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Exact inverse of days_from_civil: 9075 becomes era 4, day 144155 of the era, year 394 of it, day
// 250, and so 1994-11-06.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 cannot run ahead near the end
    // of a year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Rounds toward negative infinity, where `/` rounds toward zero. Second -1 thus belongs to day -1,
// with 86399 seconds left over: 23:59:59 on 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A small cursor over the date text.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Moves the cursor only on a full match, which is what lets month() and weekday_name() try one
    // name after another from the same position.
    bool literal(std::string_view expected) {
        if (text_.substr(pos_, expected.size()) != expected) return false;
        pos_ += expected.size();
        return true;
    }
    // Exactly `digits` decimal digits (or 1..digits when `up_to`).
    bool number(int digits, unsigned& value, bool up_to = false) {
        value = 0;
        int read = 0;
        while (read < digits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
            ++pos_;
            ++read;
        }
        return up_to ? read > 0 : read == digits;
    }
    bool month(unsigned& value) {
        for (unsigned i = 0; i < kMonths.size(); ++i) {
            if (literal(kMonths[i])) {
                value = i + 1;
                return true;
            }
        }
        return false;
    }
    // Accepts any weekday name; whether it fits the date is not compared.
    bool weekday_name(bool long_form) {
        static constexpr std::array<std::string_view, 7> kLong = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                                  "Friday", "Saturday", "Sunday"};
        if (long_form) {
            for (auto name : kLong) {
                if (literal(name)) return true;
            }
            return false;
        }
        for (auto name : kWeekdays) {
            if (literal(name)) return true;
        }
        return false;
    }
    bool time_of_day(unsigned& h, unsigned& m, unsigned& s) {
        return number(2, h) && literal(":") && number(2, m) && literal(":") && number(2, s);
    }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<std::int64_t> to_unix(std::int64_t year, unsigned month, unsigned day, unsigned h, unsigned m,
                                    unsigned s) {
    // number() limits only the count of digits, so ranges are checked here. Second 60 is let
    // through for leap seconds and counts as the first second of the next minute.
    if (day < 1 || day > 31 || h > 23 || m > 59 || s > 60) return std::nullopt;
    return days_from_civil(year, month, day) * 86400 + h * 3600 + m * 60 + s;
}

}  // namespace

std::string format_http_date(std::int64_t unix_s) {
    const std::int64_t days = floor_div(unix_s, 86400);
    const auto secs = static_cast<unsigned>(unix_s - days * 86400);
    const Civil c = civil_from_days(days);
    const auto weekday = kWeekdays[static_cast<std::size_t>(((days % 7) + 7) % 7)];
    if (c.year < 0 || c.year > 9999) {  // beyond four digits: rare enough for the general formatter
        char buf[48];
        const int n = std::snprintf(buf, sizeof buf, "%.3s, %02u %.3s %04lld %02u:%02u:%02u GMT", weekday.data(),
                                    c.day, kMonths[c.month - 1].data(), static_cast<long long>(c.year), secs / 3600,
                                    secs / 60 % 60, secs % 60);
        return std::string(buf, static_cast<std::size_t>(n));
    }
    // "Sun, 06 Nov 1994 08:49:37 GMT", written in place: this runs for every file served.
    std::string out = "Www, dd Mmm yyyy hh:mm:ss GMT";
    const auto put2 = [&out](std::size_t at, unsigned value) {
        out[at] = static_cast<char>('0' + value / 10);
        out[at + 1] = static_cast<char>('0' + value % 10);
    };
    out.replace(0, 3, weekday.substr(0, 3));
    put2(5, c.day);
    out.replace(8, 3, kMonths[c.month - 1].substr(0, 3));
    const auto year = static_cast<unsigned>(c.year);
    put2(12, year / 100);
    put2(14, year % 100);
    put2(17, secs / 3600);
    put2(20, secs / 60 % 60);
    put2(23, secs % 60);
    return out;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    unsigned day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
    {  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
        // Each layout gets a fresh Reader, since a failed attempt leaves its cursor somewhere in
        // the middle; values it already stored are overwritten by the next.
        Reader r(text);
        if (r.weekday_name(false) && r.literal(", ") && r.number(2, day) && r.literal(" ") && r.month(month) &&
            r.literal(" ") && r.number(4, year) && r.literal(" ") && r.time_of_day(h, m, s) && r.literal(" GMT") &&
            r.at_end())
            return to_unix(year, month, day, h, m, s);
    }
    {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT (two-digit years below 70 are 20xx)
        Reader r(text);
        if (r.weekday_name(true) && r.literal(", ") && r.number(2, day) && r.literal("-") && r.month(month) &&
            r.literal("-") && r.number(2, year) && r.literal(" ") && r.time_of_day(h, m, s) && r.literal(" GMT") &&
            r.at_end())
            return to_unix(year < 70 ? 2000 + year : 1900 + year, month, day, h, m, s);
    }
    {  // asctime: Sun Nov  6 08:49:37 1994
        Reader r(text);
        // The optional second space covers days padded to two columns: "Nov  6" as well as "Nov
        // 16".
        if (r.weekday_name(false) && r.literal(" ") && r.month(month) && r.literal(" ") && (r.literal(" ") || true) &&
            r.number(2, day, true) && r.literal(" ") && r.time_of_day(h, m, s) && r.literal(" ") && r.number(4, year) &&
            r.at_end())
            return to_unix(year, month, day, h, m, s);
    }
    return std::nullopt;
}

// The view points into this thread's cache and is overwritten by a call in a later second, so copy
// it before keeping it or passing it to another thread.
std::string_view current_http_date() {
    thread_local std::int64_t cached_s = -1;
    thread_local std::string cached;
    const auto now_s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (now_s != cached_s) {
        cached_s = now_s;
        cached = format_http_date(now_s);
    }
    return cached;
}

}  // namespace ambrelis::kiosk::http
