// HTTP dates of conditional request headers.
//
// Properties: a date read in any of the three forms lies in the years 0 to 9999 (a leap second at
// the very end may carry it onto the first instant of 10000); written in the preferred form it is
// 29 characters and reads back as the same instant.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "http/http_date.hpp"

using namespace ambrelis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto unix_s = kiosk::http::parse_http_date(fuzz::as_text(data, size));
    if (!unix_s) return 0;
    constexpr std::int64_t kYear0_s = -62167219200;      // 0000-01-01T00:00:00Z
    constexpr std::int64_t kYear10000_s = 253402300800;  // 10000-01-01T00:00:00Z
    FUZZ_CHECK(*unix_s >= kYear0_s && *unix_s <= kYear10000_s);
    if (*unix_s == kYear10000_s) return 0;  // a five-digit year has no preferred form
    const std::string written = kiosk::http::format_http_date(*unix_s);
    FUZZ_CHECK(written.size() == 29);
    FUZZ_CHECK(kiosk::http::parse_http_date(written) == unix_s);
    return 0;
}
