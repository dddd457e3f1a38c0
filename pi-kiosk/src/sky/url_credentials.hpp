#pragma once
// A download address fit to show: the user name and password of its authority removed.

#include <string>
#include <string_view>

namespace ambrelis::kiosk {

// "https://user:secret@host/path" gives "https://host/path"; an address without credentials (or
// without an authority, like "file:/x") is returned unchanged.
std::string url_without_credentials(std::string_view url);

}  // namespace ambrelis::kiosk
