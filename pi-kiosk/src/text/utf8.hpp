#pragma once
// UTF-8 for every piece of text that comes from outside (URLs, environment, configuration, element
// sets, satellite names): one code-point decoder, and the validator, the lossy decoder and the
// white-space trimming built on it.

#include <cstddef>
#include <string>
#include <string_view>

namespace ambrelis::kiosk {

// The sequence at the start of a non-empty byte string. Well-formed (no overlong form, no
// surrogate, nothing above U+10FFFF): `valid`, the code point and its length, 1 to 4 bytes.
// Otherwise: not `valid`, and `length` is the maximal subpart (1 to 3 bytes) that the usual
// "substitution of maximal subparts" rule turns into one U+FFFD.
struct DecodedCodePoint {
    char32_t value;
    std::size_t length;
    bool valid;
};
DecodedCodePoint decode_code_point(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property: ASCII tab to carriage return and blank, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace ambrelis::kiosk
