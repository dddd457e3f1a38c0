// Element-set text as a download delivers it: any bytes.
//
// Properties: the lossy decoding is valid UTF-8 and leaves valid UTF-8 unchanged (simdjson's
// validator is the independent judge); trimming returns a part of its input and is idempotent;
// every accepted entry has a non-blank trimmed name and the parser's own bounds, and takes at
// least three lines of the text; every skipped set says why.

#include <algorithm>
#include <string>

#include <simdjson.h>

#include "fuzz_check.hpp"
#include "sky/tle_text.hpp"
#include "text/utf8.hpp"

using namespace ambrelis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);

    const std::string text = kiosk::decode_utf8_lossy(bytes);
    FUZZ_CHECK(simdjson::validate_utf8(text));
    if (simdjson::validate_utf8(bytes)) FUZZ_CHECK(text == bytes);

    const std::string_view trimmed = kiosk::trim_unicode_white_space(text);
    FUZZ_CHECK(fuzz::is_within(trimmed, text));
    FUZZ_CHECK(kiosk::trim_unicode_white_space(trimmed) == trimmed);

    const kiosk::ParsedTles parsed = kiosk::parse_tle_text(bytes);
    const auto line_count = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    FUZZ_CHECK((parsed.entries.size() + parsed.skipped.size()) * 3 <= line_count);
    for (const auto& entry : parsed.entries) {
        FUZZ_CHECK(!entry.name.empty());
        FUZZ_CHECK(kiosk::trim_unicode_white_space(entry.name) == entry.name);
        const sgp4::ElementSet& elements = entry.satellite.elements();
        FUZZ_CHECK(elements.name == entry.name);
        FUZZ_CHECK(elements.catalog_number >= 0 && elements.catalog_number <= 339999);
        FUZZ_CHECK(elements.eccentricity >= 0.0 && elements.eccentricity < 1.0);
    }
    for (const auto& skipped : parsed.skipped) FUZZ_CHECK(!skipped.error.empty());
    return 0;
}
