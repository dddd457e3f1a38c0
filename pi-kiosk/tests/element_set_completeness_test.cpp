/*
 * Checks how cut_short tells a complete element-set text from one that stops part way, in the TLE,
 * CSV and JSON forms. It gives no value for a whole text and otherwise a message saying what is
 * missing at the end.
 */
#include <string>

#include <gtest/gtest.h>

#include "sky/element_set_completeness.hpp"

namespace ambrelis::kiosk {
namespace {

const std::string kLine1 = "1 00694U 63047A   26234.64151817  .00001491  00000+0  17122-3 0  9999";
const std::string kLine2 = "2 00694  30.3542 347.7243 0545395 103.6058 262.5860 14.12620354155101";

TEST(CutShort, TellsATextThatEndsInsideASet) {
    using F = ElementSetFormat;
    struct Case {
        F format;
        std::string text;
        const char* cut;  // nullptr: whole
    };
    const std::string set = "A\r\n" + kLine1 + "\r\n" + kLine2;
    const Case cases[] = {
        {F::tle, set + "\r\n", nullptr},
        {F::tle, set, nullptr},                  // no line end after the last line
        {F::tle, set + "\r\n \t\r\n\n", nullptr},  // blank lines after it
        {F::tle, "", nullptr},                   // nothing: no set, but nothing cut either
        {F::tle, set.substr(0, set.size() - 1), "the last set's line 2 is cut short"},
        {F::tle, "A\r\n" + kLine1 + "\r\n", "the text does not end with a set's line 2"},
        {F::tle, set + "\r\nB\r\n", "the text does not end with a set's line 2"},
        {F::tle, "A\r\nB\r\n" + kLine2 + "\r\n", "the last set has no line 1"},
        {F::omm_csv, "OBJECT_NAME,NORAD_CAT_ID\r\nX,5\r\n", nullptr},
        {F::omm_csv, "OBJECT_NAME,NORAD_CAT_ID\nX,5\n", nullptr},
        {F::omm_csv, "OBJECT_NAME,NORAD_CAT_ID\r\nX,5", "the last row does not end with a line break"},
        {F::omm_json, "[{\"A\":1}]\n", nullptr},
        {F::omm_json, "[{\"A\":1},{\"A\"", "the array is not closed"},
    };
    for (const Case& c : cases) {
        const auto cut = cut_short(c.text, c.format);
        // A null pointer stands for no message and cannot be compared as text, so whole texts take
        // their own branch.
        if (c.cut == nullptr) {
            EXPECT_EQ(cut, std::nullopt) << c.text;
        } else {
            EXPECT_EQ(cut, c.cut) << c.text;
        }
    }
}

}  // namespace
}  // namespace ambrelis::kiosk
