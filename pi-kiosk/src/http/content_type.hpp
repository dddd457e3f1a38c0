#pragma once
// Content type of a static file, guessed from its file name's extension.

#include <string_view>

namespace ambrelis::kiosk::http {

// "text/html" for "index.html", "application/octet-stream" when the extension is not known.
// Extensions compare without regard to letter case.
std::string_view content_type_for(std::string_view file_name);

}  // namespace ambrelis::kiosk::http
