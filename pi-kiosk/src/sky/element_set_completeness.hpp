#pragma once
// Whether a text of element sets ends where a complete text ends. A transfer cut off without a
// Content-Length arrives as a shorter text that still parses: its last set or row is half there.
// Such a text must not replace a good list. Pure; free of Asio (the fuzz targets use it).

#include <optional>
#include <string>
#include <string_view>

#include "sky/element_set_text.hpp"

namespace ambrelis::kiosk {

// Nothing when the text ends on a complete set: three-line text whose last non-blank lines are a
// line 1 and a line 2 of full length (69 characters); CSV whose last row ends with a line break;
// JSON whose array is closed (an unclosed one does not parse at all). Otherwise what is wrong.
std::optional<std::string> cut_short(std::string_view text, ElementSetFormat format);

}  // namespace ambrelis::kiosk
