#include "sky/element_set_completeness.hpp"

namespace ambrelis::kiosk {
namespace {

constexpr std::size_t kDataLineLength = 69;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The last line of `text` (which ends on a non-blank character), and what comes before it.
std::string_view last_line(std::string_view text, std::string_view* before) {
    const std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos) {
        *before = {};
        return text;
    }
    *before = without_trailing_blanks(text.substr(0, end));
    return text.substr(end + 1);
}

std::optional<std::string> tle_cut_short(std::string_view text) {
    std::string_view rest = without_trailing_blanks(text);
    if (rest.empty()) return std::nullopt;  // nothing at all is not a cut text; it holds no set
    // `rest` is both input and output here: last_line works on its own copy of the view, so
    // writing through `before` cannot disturb it.
    const std::string_view line2 = last_line(rest, &rest);
    if (!line2.starts_with("2 ")) return "the text does not end with a set's line 2";
    if (line2.size() < kDataLineLength) return "the last set's line 2 is cut short";
    const std::string_view line1 = last_line(rest, &rest);
    if (!line1.starts_with("1 ")) return "the last set has no line 1";
    return std::nullopt;
}

std::optional<std::string> csv_cut_short(std::string_view text) {
    if (without_trailing_blanks(text).empty()) return std::nullopt;
    // Tests the untrimmed text, because a row cut inside its last number looks like a whole one:
    // "a,12" may have been "a,123". Only the line break proves the row ended.
    if (!text.ends_with('\n')) return "the last row does not end with a line break";
    return std::nullopt;
}

std::optional<std::string> json_cut_short(std::string_view text) {
    const std::string_view content = without_trailing_blanks(text);
    if (content.empty() || content.back() == ']') return std::nullopt;
    return "the array is not closed";
}

}  // namespace

std::optional<std::string> cut_short(std::string_view text, ElementSetFormat format) {
    switch (format) {
        case ElementSetFormat::omm_csv: return csv_cut_short(text);
        case ElementSetFormat::omm_json: return json_cut_short(text);
        case ElementSetFormat::tle: break;
    }
    return tle_cut_short(text);
}

}  // namespace ambrelis::kiosk
