#include "sky/tle_text.hpp"

#include <cstdint>
#include <optional>
#include <variant>

#include "ambrelis/sgp4/element_set.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

// Splits at "\n", dropping one "\r" before each "\n", and keeps the lines that are not blank.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        if (!trim_unicode_white_space(line).empty()) lines.push_back(line);
    }
    return lines;
}

}  // namespace

ParsedTles parse_tle_text(std::string_view body) {
    const std::string text = decode_utf8_lossy(body);
    const std::vector<std::string_view> lines = non_blank_lines(text);
    ParsedTles parsed;
    for (std::size_t i = 0; i + 3 <= lines.size(); i += 3) {
        const std::string_view line1 = lines[i + 1];
        const std::string_view line2 = lines[i + 2];
        if (!line1.starts_with("1 ") || !line2.starts_with("2 ")) continue;
        const std::string_view name = trim_unicode_white_space(lines[i]);
        auto result = sgp4::parse_element_set(name, line1, line2);
        if (auto* elements = std::get_if<sgp4::ElementSet>(&result)) {
            parsed.entries.push_back(TleEntry{std::string(name), core::SatelliteModel(std::move(*elements))});
        } else {
            parsed.skipped.push_back(SkippedTle{std::string(name), std::get<sgp4::ParseError>(result).message});
        }
    }
    return parsed;
}

}  // namespace ambrelis::kiosk
