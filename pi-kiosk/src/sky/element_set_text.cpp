/*
 * Recognises the form of a text from its opening characters and passes the text to the reader for
 * that form. The detected form travels with the parsed sets, and the two naming functions turn it
 * into a media type or a document name.
 */
#include "sky/element_set_text.hpp"

#include <utility>

#include "sky/omm_csv.hpp"
#include "sky/omm_json.hpp"

namespace ambrelis::kiosk {

ElementSetFormat detect_element_set_format(std::string_view text) {
    // Only this local view is shortened; parse_element_set_text still gives its reader the text
    // with the mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return ElementSetFormat::tle;
    text.remove_prefix(first);
    if (text.front() == '[') return ElementSetFormat::omm_json;
    const std::string_view first_line = text.substr(0, text.find('\n'));
    const bool names_columns = first_line.find("OBJECT_NAME") != std::string_view::npos ||
                               first_line.find("NORAD_CAT_ID") != std::string_view::npos;
    // The comma is required too, so a satellite name line that merely contains "OBJECT_NAME" stays
    // three-line text.
    if (names_columns && first_line.find(',') != std::string_view::npos) return ElementSetFormat::omm_csv;
    return ElementSetFormat::tle;
}

std::string_view content_type_of(ElementSetFormat format) {
    switch (format) {
        case ElementSetFormat::omm_csv: return "text/csv; charset=utf-8";
        case ElementSetFormat::omm_json: return "application/json";
        case ElementSetFormat::tle: break;
    }
    return "text/plain; charset=utf-8";
}

std::string_view format_name(ElementSetFormat format) {
    switch (format) {
        case ElementSetFormat::omm_csv: return "omm_csv";
        case ElementSetFormat::omm_json: return "omm_json";
        case ElementSetFormat::tle: break;
    }
    return "tle";
}

ParsedElementSets parse_element_set_text(std::string_view text) {
    ParsedElementSets parsed;
    parsed.format = detect_element_set_format(text);
    switch (parsed.format) {
        // Assigns just the ParsedTles base, so the format stored above survives whichever reader
        // runs.
        case ElementSetFormat::tle: static_cast<ParsedTles&>(parsed) = parse_tle_text(text); break;
        case ElementSetFormat::omm_csv: static_cast<ParsedTles&>(parsed) = parse_omm_csv(text); break;
        case ElementSetFormat::omm_json: static_cast<ParsedTles&>(parsed) = parse_omm_json(text); break;
    }
    return parsed;
}

}  // namespace ambrelis::kiosk
