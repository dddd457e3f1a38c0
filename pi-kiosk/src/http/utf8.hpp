#pragma once
// UTF-8 validity check used wherever bytes from outside (URLs, environment) must become text.

#include <string_view>

namespace ambrelis::kiosk::http {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace ambrelis::kiosk::http
