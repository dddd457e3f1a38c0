#pragma once
// Lower case of UTF-8 text by the full Unicode mapping, for matching satellite names letter case
// ignored: every letter of every script that has case ("Ä" -> "ä", "Ω" -> "ω", "Ж" -> "ж"),
// "İ" -> "i" + combining dot above, and a capital sigma that ends a word -> "ς" (else "σ").

#include <string>
#include <string_view>

namespace ambrelis::kiosk {

// `text` is expected to be UTF-8; bytes that are not part of a valid sequence are copied unchanged.
std::string unicode_lowercase(std::string_view text);

}  // namespace ambrelis::kiosk
