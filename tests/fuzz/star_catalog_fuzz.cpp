// The star catalogue file: any UTF-8 text (the loader refuses other bytes before parsing).
//
// Properties: a refusal is one line ending in "at line L column C" with L a line of the text; an
// accepted catalogue, written back as JSON (shortest round-trip numbers, escaped names) and read
// again, gives the same stars.

#include <charconv>
#include <string>
#include <variant>
#include <vector>

#include <simdjson.h>

#include "fuzz_check.hpp"
#include "quoted_text.hpp"
#include "sky/star_catalog.hpp"

using namespace ambrelis;

namespace {

void append_number(std::string& out, double value) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

std::string as_json(const std::vector<kiosk::Star>& stars) {
    std::string out = "[";
    for (const auto& star : stars) {
        if (out.size() > 1) out += ",\n";
        out += "{\"hip\":" + std::to_string(star.hip) + ",\"name\":";
        if (star.name) {
            fuzz::append_quoted(out, *star.name);
        } else {
            out += "null";
        }
        out += ",\"ra_deg\":";
        append_number(out, star.ra_deg);
        out += ",\"dec_deg\":";
        append_number(out, star.dec_deg);
        out += ",\"mag\":";
        append_number(out, star.mag);
        out += "}";
    }
    return out + "]";
}

// The line number L of a message ending in "at line L column C"; 0 when it does not end so.
std::size_t line_of(const std::string& message) {
    const std::size_t at = message.rfind(" at line ");
    if (at == std::string::npos) return 0;
    std::size_t line = 0, column = 0;
    const char* const end = message.data() + message.size();
    const auto line_end = std::from_chars(message.data() + at + 9, end, line);
    if (line_end.ec != std::errc() || std::string_view(line_end.ptr, end).substr(0, 8) != " column ") return 0;
    const auto column_end = std::from_chars(line_end.ptr + 8, end, column);
    if (column_end.ec != std::errc() || column_end.ptr != end || column == 0) return 0;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (!simdjson::validate_utf8(text)) return -1;  // not kept in the corpus

    const auto parsed = kiosk::parse_star_catalog(text);
    if (const auto* error = std::get_if<kiosk::StarCatalogError>(&parsed)) {
        FUZZ_CHECK(error->message.find('\n') == std::string::npos);
        const std::size_t line = line_of(error->message);
        FUZZ_CHECK(line >= 1 && line <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        return 0;
    }
    const auto& stars = std::get<std::vector<kiosk::Star>>(parsed);
    const auto reread = kiosk::parse_star_catalog(as_json(stars));
    const auto* again = std::get_if<std::vector<kiosk::Star>>(&reread);
    FUZZ_CHECK(again != nullptr && *again == stars);
    return 0;
}
