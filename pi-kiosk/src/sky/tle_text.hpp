#pragma once
// Reading a downloaded text of three-line element sets (name line, line 1, line 2) into
// catalogue entries. Pure: the caller logs the sets that were skipped.
//
// Rules: the bytes are taken as UTF-8 with every invalid sequence replaced by U+FFFD; lines end
// at "\n", and one "\r" right before it is dropped (a lone "\r" stays in the line); lines that are
// empty once Unicode white space is trimmed from both ends are ignored wherever they stand, even
// inside a set; the remaining lines are taken in groups of three. A group whose second line does
// not begin with "1 " or whose third line does not begin with "2 " is dropped without a word, and
// grouping simply goes on with the next line (no resynchronisation). Otherwise the set parser gets
// the trimmed name and the two data lines untrimmed; a set it rejects is reported in `skipped`.
// One or two lines left over at the end are ignored.

#include <string>
#include <string_view>
#include <vector>

#include "sky/tle_entry.hpp"

namespace ambrelis::kiosk {

// A set whose data lines had the right prefixes but which the element-set parser rejected.
struct SkippedTle {
    std::string name;   // trimmed name line
    std::string error;  // the parser's message
};

struct ParsedTles {
    TleList entries;
    std::vector<SkippedTle> skipped;
};

ParsedTles parse_tle_text(std::string_view body);

// The bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD (the usual
// "substitution of maximal subparts" rule).
std::string decode_utf8_lossy(std::string_view bytes);

// `text` (valid UTF-8) without Unicode white space (the White_Space property: ASCII tab to
// carriage return and blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace ambrelis::kiosk
