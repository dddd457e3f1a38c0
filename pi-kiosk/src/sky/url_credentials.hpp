#pragma once
// A download address fit to show to anyone (the status document, the log): the secrets it may
// carry hidden.

#include <string>
#include <string_view>

namespace ambrelis::kiosk {

// The address with the user name and password of its authority removed, every query value replaced
// by "***" except those of the public source's documented parameters (GROUP, FORMAT, CATNR, NAME,
// INTDES, SPECIAL, any letter case), and a fragment replaced by "***". A query item without "=" is
// shown as "***" (it may be a key on its own); an empty value stays empty.
//   "https://user:secret@host/gp.php?GROUP=visual&token=abc#x" gives
//   "https://host/gp.php?GROUP=visual&token=***#***"
// An address without an authority (like "file:/x") keeps its path; its query and fragment are hidden
// as above.
std::string url_without_credentials(std::string_view url);

}  // namespace ambrelis::kiosk
