#pragma once
// Takes apart one line of the server's log:
//   2000-01-01T12:00:00.000000Z  INFO ambrelis_pi_kiosk: observer name="Atlanta, GA" lat=33.749 lon=-84.388

#include <optional>
#include <string>
#include <string_view>

namespace ambrelis::e2e {

struct LogLine {
    std::string timestamp;  // "2000-01-01T12:00:00.000000Z"
    std::string level;      // "INFO", "WARN", "ERROR", "DEBUG", "TRACE"
    std::string target;     // "ambrelis_pi_kiosk"
    std::string message;    // "observer"
    std::string fields;     // "name=\"Atlanta, GA\" lat=33.749 lon=-84.388"
};

// Empty when the line does not have the shape above.
std::optional<LogLine> parse_log_line(std::string_view line);

// The value of field `name` in a line, unquoted and unescaped when it is a quoted text.
std::optional<std::string> log_field(std::string_view line, std::string_view name);

}  // namespace ambrelis::e2e
