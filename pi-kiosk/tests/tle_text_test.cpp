/*
 * Feeds small TLE texts, and one data file, through parse_tle_text and compares the outcome in a
 * compact form: summarize turns the parsed result into strings that Summary can compare and print.
 * The table cases fix how lines are grouped in threes and which bad groups are reported or dropped
 * silently. The last two tests call the UTF-8 helpers directly, since names depend on the same
 * replacement and trimming rules.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_data.hpp"

#include "sky/tle_text.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

// Three real sets from tests/data/visual.tle.
const std::string kA1 = "1 00694U 63047A   26234.64151817  .00001491  00000+0  17122-3 0  9999";
// The data lines here are exactly 69 characters long, so one appended character is enough to make
// the 70-character cases below.
const std::string kA2 = "2 00694  30.3542 347.7243 0545395 103.6058 262.5860 14.12620354155101";
const std::string kB1 = "1 00733U 64002A   26234.29953053  .00000109  00000+0  55846-4 0  9999";
const std::string kB2 = "2 00733  99.1154 256.5968 0033608 135.0798 225.3113 14.34087655262031";
const std::string kC1 = "1 00877U 64053B   26234.22872360  .00000090  00000+0  41812-4 0  9995";
const std::string kC2 = "2 00877  65.0755 205.8668 0078510 240.2833 119.0438 14.61454250290986";

// `prefix` then `rest`. (Built by appending: GCC 12 gives a false -Wrestrict for a short literal + std::string.)
std::string prefixed(const char* prefix, const std::string& rest) {
    std::string text = prefix;
    text += rest;
    return text;
}

// The ending also follows the last line, so cases that need text without a final line break append
// that part by hand.
std::string join(const std::vector<std::string>& lines, const std::string& ending) {
    std::string text;
    for (const auto& line : lines) text += line + ending;
    return text;
}

// "name#catalogue number" per entry, and the names of skipped sets, for compact comparisons.
struct Summary {
    std::vector<std::string> entries;
    std::vector<std::string> skipped;
    // Vector comparison makes the order of entries and of skipped names part of every expectation.
    bool operator==(const Summary&) const = default;
};

// The catalogue number is printed as an integer, so 00694 in the text becomes "#694". Entries and
// skipped sets go into separate lists, so their relative order in the text is not compared.
Summary summarize(const ParsedTles& parsed) {
    Summary summary;
    for (const auto& entry : parsed.entries) {
        summary.entries.push_back(entry.name + "#" + std::to_string(entry.satellite.elements().catalog_number));
    }
    for (const auto& skipped : parsed.skipped) {
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns Summary.
        EXPECT_FALSE(skipped.error.empty()) << skipped.name;
        summary.skipped.push_back(skipped.name);
    }
    return summary;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Summary.
// Without it a failed comparison would show the object's raw bytes.
void PrintTo(const Summary& s, std::ostream* os) {
    *os << "entries {";
    for (const auto& e : s.entries) *os << " [" << e << "]";
    *os << " } skipped {";
    for (const auto& e : s.skipped) *os << " [" << e << "]";
    *os << " }";
}

TEST(TleText, CrlfAndLfGiveTheSameEntries) {
    const std::vector<std::string> lines = {"ATLAS CENTAUR 2", kA1, kA2, "THOR AGENA D R/B", kB1, kB2};
    const Summary lf = summarize(parse_tle_text(join(lines, "\n")));
    // The LF result is pinned to literal values first; otherwise the CRLF comparison below could
    // pass with two equally wrong results.
    EXPECT_EQ(lf, (Summary{{"ATLAS CENTAUR 2#694", "THOR AGENA D R/B#733"}, {}}));
    EXPECT_EQ(summarize(parse_tle_text(join(lines, "\r\n"))), lf);
}

struct TextCase {
    const char* what;
    std::string text;
    Summary expected;
};

// Shows only the case description when GoogleTest prints the parameter, instead of the whole text.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class TleTextCases : public testing::TestWithParam<TextCase> {};

TEST_P(TleTextCases, Parse) {
    EXPECT_EQ(summarize(parse_tle_text(GetParam().text)), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TleTextCases,
    testing::Values(TextCase{"blank and white-space lines anywhere, also inside a set",
                             "\n \t\r\n  A  \n\n" + kA1 + "\r\n\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\n\r\n" + kA2 +
                                 "\n\r\r\n\n B\n" + kB1 + "\n" + kB2,
                             {{"A#694", "B#733"}, {}}},
                    TextCase{"name trimmed of Unicode white space, inner blanks and letter case kept",
                             "\xC2\xA0 Iss  (Zarya)\t\xC2\x85\n" + kA1 + "\n" + kA2 + "\n",
                             {{"Iss  (Zarya)#694"}, {}}},
                    TextCase{"a name prefix \"0 \" stays part of the name",
                             "0 ATLAS\n" + kA1 + "\n" + kA2 + "\n",
                             {{"0 ATLAS#694"}, {}}},
                    TextCase{"duplicate names are both kept in text order",
                             join({"TWIN", kA1, kA2, "TWIN", kB1, kB2}, "\n"),
                             {{"TWIN#694", "TWIN#733"}, {}}},
                    TextCase{"a 70-character data line is rejected by the parser and reported; the others stay",
                             join({"A", kA1 + " ", kA2, "B", kB1, kB2}, "\n"),
                             {{"B#733"}, {"A"}}},
                    TextCase{"only one \"\\r\" is dropped before \"\\n\", so \"\\r\\r\\n\" leaves a 70-character line",
                             join({"A", kA1, kA2 + "\r", "B", kB1, kB2}, "\r\n"),
                             {{"B#733"}, {"A"}}},
                    TextCase{"a \"\\r\" at the very end without \"\\n\" stays in the line",
                             join({"B", kB1, kB2, "A", kA1}, "\n") + kA2 + "\r",
                             {{"B#733"}, {"A"}}},
                    TextCase{"a data line starting with a blank drops its group silently; grouping goes on",
                             join({"A", prefixed(" ", kA1), kA2, "B", kB1, kB2}, "\n"),
                             {{"B#733"}, {}}},
                    TextCase{"\"1\\t\" is not \"1 \"",
                             join({"A", prefixed("1\t", kA1.substr(2)), kA2, "B", kB1, kB2}, "\n"),
                             {{"B#733"}, {}}},
                    TextCase{"line 2 not starting with \"2 \" drops the group silently",
                             join({"A", kA1, prefixed("3", kA2.substr(1)), "B", kB1, kB2}, "\n"),
                             {{"B#733"}, {}}},
                    TextCase{"three bare two-line sets: the second group takes B's line 2 as C's name",
                             join({kA1, kA2, kB1, kB2, kC1, kC2}, "\n"),
                             {{kB2 + "#877"}, {}}},
                    TextCase{"one or two lines left over at the end are ignored",
                             join({"A", kA1, kA2, "B", kB1}, "\n"),
                             {{"A#694"}, {}}},
                    TextCase{"invalid UTF-8 in a name becomes U+FFFD",
                             "SAT \xFF\xC3\n" + kA1 + "\n" + kA2,
                             {{"SAT \xEF\xBF\xBD\xEF\xBF\xBD#694"}, {}}},
                    TextCase{"empty text", "", {{}, {}}}));

// The count belongs to the current content of visual.tle and must change along with that file.
TEST(TleText, VisualGroupFileGivesAllItsSets) {
    const ParsedTles parsed = parse_tle_text(test_support::read_test_data("visual.tle"));
    EXPECT_EQ(parsed.entries.size(), 157u);
    EXPECT_TRUE(parsed.skipped.empty());
    // Fatal, because front() on an empty list is undefined behaviour.
    ASSERT_FALSE(parsed.entries.empty());
    EXPECT_EQ(parsed.entries.front().name, "ATLAS CENTAUR 2");  // trailing blanks of the file's name line trimmed
}

TEST(TleText, InvalidUtf8IsReplacedByMaximalSubparts) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // A cut-off but so far valid sequence gives one U+FFFD, while bytes that can't begin or
    // continue a valid sequence give one apiece. So E2 82 before "b" becomes a single mark, but ED
    // A0 80 becomes three, as A0 may not follow ED. The "b" sits in its own literal because a hex
    // escape takes in all following hex digits, and b is one.
    const Case cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\xB0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\xB0"},  // valid stays
        {"a\xE2\x82"
         "b",
         "a" + r + "b"},                           // truncated sequence: one replacement
        {"\xF0\x80\x80", r + r + r},               // overlong lead: each byte on its own
        {"\xED\xA0\x80", r + r + r},               // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
        {"\xC0\xAF", r + r},                       // overlong two-byte form
        {"\x80x\xFE", r + "x" + r},                // stray continuation and invalid byte
        {"\xE2\x82\xAC\xE2", "\xE2\x82\xAC" + r},  // cut at the end
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

TEST(TleText, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, out;
    };
    // The second case includes both ends of the range U+2000 to U+200A; the third starts with
    // U+200B, the code point just after it, which must stay. Inner blanks are kept, and text made
    // only of white space becomes empty.
    const Case cases[] = {
        {" \t\v\f\r x y \n", "x y"},
        {"\xC2\x85\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA9\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // zero-width space and BOM are not white space
        {"\xC2\xA0\xE2\x80\xA8", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ambrelis::kiosk
