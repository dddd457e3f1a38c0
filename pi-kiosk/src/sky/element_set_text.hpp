#pragma once
// A downloaded text of element sets in any of the forms the sources publish: three-line sets, or
// OMM records as CSV or JSON, told apart by content (a source's content type is not relied on).

#include <string_view>

#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {

enum class ElementSetFormat { tle, omm_csv, omm_json };

// After an optional UTF-8 byte order mark and leading white space: '[' is JSON; a first line
// holding a comma and "OBJECT_NAME" or "NORAD_CAT_ID" is CSV; anything else is three-line text.
ElementSetFormat detect_element_set_format(std::string_view text);

// The media type of each form, as a mirror serves it.
std::string_view content_type_of(ElementSetFormat format);

// The form's name in documents: "tle", "omm_csv", "omm_json".
std::string_view format_name(ElementSetFormat format);

// The sets read, and the form they were read in.
struct ParsedElementSets : ParsedTles {
    ElementSetFormat format = ElementSetFormat::tle;
};

// Reads the text by the reader of its detected form (parse_tle_text, parse_omm_csv, parse_omm_json).
ParsedElementSets parse_element_set_text(std::string_view text);

}  // namespace ambrelis::kiosk
