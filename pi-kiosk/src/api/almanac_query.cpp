/*
 * Turns the query text of an almanac request into an optional calendar date or an error. The
 * decoded fields are walked in order and the first fault ends the walk, so a bad value is reported
 * before a later duplicate. A query without the date key gives an empty query, which is not an
 * error.
 */
#include "api/almanac_query.hpp"

#include <cctype>

#include "http/url.hpp"

namespace ambrelis::kiosk::api {
namespace {

// Empty text gives 0. There is no overflow check: the callers pass at most four characters.
std::optional<unsigned> digits(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// The month must already be within 1 to 12, because it indexes the table. 1900 has 28 days in
// February, 2000 has 29.
unsigned days_in_month(std::int32_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<AlmanacDate> parse_calendar_date(std::string_view text) {
    // The fixed length is tested first, so the indexing and the substrings below stay inside the
    // text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digits(text.substr(0, 4));
    const auto month = digits(text.substr(5, 2));
    const auto day = digits(text.substr(8, 2));
    if (!year || !month || !day || *month < 1 || *month > 12) return std::nullopt;
    const auto y = static_cast<std::int32_t>(*year);
    if (*day < 1 || *day > days_in_month(y, *month)) return std::nullopt;
    return AlmanacDate{y, *month, *day};
}

std::variant<AlmanacQuery, QueryError> read_almanac_query(std::string_view encoded_query) {
    AlmanacQuery query;
    bool seen = false;
    for (const auto& [key, value] : http::decode_query(encoded_query)) {
        if (key != "date") continue;
        if (seen) return QueryError{"duplicate field `date`"};
        seen = true;
        const std::optional<AlmanacDate> date = parse_calendar_date(value);
        if (!date) return QueryError{"invalid value for `date`: expected a date YYYY-MM-DD"};
        if (date->year < kAlmanacFirstYear || date->year > kAlmanacLastYear) {
            return QueryError{"`date` out of range: from 1900-01-01 to 2199-12-31"};
        }
        query.date = date;
    }
    return query;
}

}  // namespace ambrelis::kiosk::api
