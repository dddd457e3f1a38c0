#pragma once
// The query of GET /api/v1/almanac: "date", a local date YYYY-MM-DD from 1900-01-01 to
// 2199-12-31, optional (today in the observer's time zone); other keys are ignored.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "api/passes_query.hpp"

namespace ambrelis::kiosk::api {

inline constexpr int kAlmanacFirstYear = 1900;
inline constexpr int kAlmanacLastYear = 2199;

struct AlmanacDate {
    std::int32_t year;
    unsigned month;
    unsigned day;
};

struct AlmanacQuery {
    std::optional<AlmanacDate> date;
};

// A date written exactly as YYYY-MM-DD that exists in the Gregorian calendar, or nothing.
std::optional<AlmanacDate> parse_calendar_date(std::string_view text);

// Reads the still percent-encoded query. Fails (the message as the passes queries word theirs)
// with "invalid value for `date`: expected a date YYYY-MM-DD", "`date` out of range: from
// 1900-01-01 to 2199-12-31" or "duplicate field `date`", whichever comes first.
std::variant<AlmanacQuery, QueryError> read_almanac_query(std::string_view encoded_query);

}  // namespace ambrelis::kiosk::api
