// Lower case by the full Unicode mapping, as the passes endpoint matches names.
#include "text/lowercase.hpp"

#include <string>

#include <gtest/gtest.h>

namespace ambrelis::kiosk {
namespace {

TEST(UnicodeLowercase, MapsEveryCasedScriptAndTheSpecialCases) {
    struct Case {
        const char* text;
        const char* lower;
    };
    // Expected texts from an independent implementation of the mapping (Python's str.lower).
    const Case cases[] = {
        {"ISS (ZARYA) 1-2", "iss (zarya) 1-2"},
        {"\u00C0\u00C9\u00CE\u00D5\u00DC \u0178", "\u00E0\u00E9\u00EE\u00F5\u00FC \u00FF"},  // Latin-1, Ÿ -> ÿ
        {"\u0100\u0102\u0104\u0106 \u01C4\u01C5 \u0243", "\u0101\u0103\u0105\u0107 \u01C6\u01C6 \u0180"},  // Ext-A/B
        {"\u0391\u0392\u0393 \u0386\u0388 \u2126", "\u03B1\u03B2\u03B3 \u03AC\u03AD \u03C9"},  // Greek, Ohm sign
        {"\u0416\u0401\u0409", "\u0436\u0451\u0459"},                                          // Cyrillic
        {"\u0531\u0532", "\u0561\u0562"},                                                      // Armenian
        {"\u13C0\u13C1", "\uAB90\uAB91"},                                                      // Cherokee
        {"\uFF21\uFF22", "\uFF41\uFF42"},                                                      // full-width
        {"\U00010400", "\U00010428"},                                                          // Deseret
        {"\u212A", "k"},                                                                       // Kelvin sign
        {"\u0130stanbul", "i\u0307stanbul"},               // İ: the one lower case of two code points
        {"\u00DF \u01C6 \u00E9", "\u00DF \u01C6 \u00E9"},  // already lower case
        {"\u65E5\u672C 123", "\u65E5\u672C 123"},          // no case at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode_lowercase(c.text), c.lower);
    }
}

TEST(UnicodeLowercase, CapitalSigmaIsFinalOnlyAtTheEndOfAWord) {
    struct Case {
        const char* text;
        const char* lower;
    };
    const Case cases[] = {
        {"\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3", "\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2"},
        {"\u03A3", "\u03C3"},                            // no letter before it
        {"\u0391\u03A3 \u0392", "\u03B1\u03C2 \u03B2"},  // a blank ends the word
        {"\u0391\u03A3'", "\u03B1\u03C2'"},              // an apostrophe is skipped ...
        {"\u0391\u03A3'\u0392", "\u03B1\u03C3'\u03B2"},  // ... on both sides
        {"\u0391'\u03A3", "\u03B1'\u03C2"},
        {"A\u03A3", "a\u03C2"},  // any cased letter counts
        {"1\u03A3", "1\u03C3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode_lowercase(c.text), c.lower);
    }
}

TEST(UnicodeLowercase, CopiesBytesOfNoValidSequenceUnchanged) {
    struct Case {
        std::string text;
        std::string lower;
    };
    const Case cases[] = {
        {"A\xFF"
         "B",
         "a\xFF"
         "b"},
        {"\xC3", "\xC3"},                                  // truncated
        {"\xC3\x84\xC3", "\xC3\xA4\xC3"},                  // Ä, then a truncated sequence
        {"\xC0\x81Z", "\xC0\x81z"},                        // overlong
        {"\xED\xA0\x80\xC3\x84", "\xED\xA0\x80\xC3\xA4"},  // surrogate, then Ä
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},          // beyond U+10FFFF
        {std::string("\0A", 2), std::string("\0a", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode_lowercase(c.text), c.lower);
    }
}

}  // namespace
}  // namespace ambrelis::kiosk
