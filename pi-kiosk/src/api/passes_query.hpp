#pragma once
// The query of GET /api/v1/passes/:name: "days" (window length) and "min_alt" (minimum peak
// altitude, degrees), both optional decimal numbers; other keys are ignored, letter case counts.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ambrelis::kiosk::api {

struct PassQuery {
    std::optional<double> days;
    std::optional<double> min_alt;
};

// Why a query could not be read; answered 400 "Failed to deserialize query string: " + message.
struct QueryError {
    std::string message;
};

// Reads a decimal floating-point number that makes up the whole text: an optional sign, then
// digits with an optional point (at least one digit on either side), optionally followed by an
// exponent ("e" or "E", optional sign, digits); or "inf", "infinity" or "nan" in any letter case.
// No blanks, no hexadecimal. A value too large for a double is an infinity, one too small zero.
std::optional<double> parse_float_literal(std::string_view text);

// Reads the still percent-encoded query (without the "?"). A value that is not a number (also an
// empty one) fails with "invalid float literal", a key given twice with "duplicate field `days`"
// (or `min_alt`), whichever comes first in the query.
std::variant<PassQuery, QueryError> read_pass_query(std::string_view encoded_query);

// The query of GET /api/v1/satellites/:name/passes: the passes query plus "visible", exactly
// "true" or "false".
struct SatellitePassQuery {
    PassQuery passes;
    std::optional<bool> visible;
};

// read_pass_query's rules, and "visible": a value other than "true" or "false" fails with
// "invalid value for `visible`: expected `true` or `false`", a second one with
// "duplicate field `visible`"; the first fault in the query is the one reported.
std::variant<SatellitePassQuery, QueryError> read_satellite_pass_query(std::string_view encoded_query);

// The window actually used: 14 days when absent, raised to 1 and lowered to 30 (NaN passes both).
double effective_days(std::optional<double> days);

// The minimum peak altitude actually used: 10 degrees when absent, else the value but at least 0
// (NaN becomes 0).
double effective_min_peak_alt_deg(std::optional<double> min_alt);

}  // namespace ambrelis::kiosk::api
