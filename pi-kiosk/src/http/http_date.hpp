#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"): the last-modified and date headers and the
// conditional request headers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ambrelis::kiosk::http {

// Seconds since 1970-01-01T00:00:00Z written in the preferred HTTP date form (IMF-fixdate).
std::string format_http_date(std::int64_t unix_s);

// Reads an HTTP date in any of its three forms (IMF-fixdate, the obsolete RFC 850 form and the
// asctime form); nullopt for anything else.
std::optional<std::int64_t> parse_http_date(std::string_view text);

// The current time as an HTTP date, formatted at most once per second per thread.
std::string_view current_http_date();

}  // namespace ambrelis::kiosk::http
