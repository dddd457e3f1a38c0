/*
 * Checks the JSON text that is appended to a caller's string, from single numbers and strings up
 * to whole documents. Two helpers start from an empty string, so a test can compare the text of
 * one value. Numbers are checked against a table of chosen limits and then read back from seeded
 * random values, with the standard library as reference. The writer tests compare finished text
 * after a run of begin, key, value and end calls, since each comma depends on the calls before it.
 */
#include "json/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace ambrelis::kiosk {
namespace {

std::string number_text(double v) {
    std::string out;
    append_json_number(out, v);
    return out;
}

std::string string_text(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

TEST(JsonNumberTest, ShortestFormInPlainOrExponentNotation) {
    struct Case {
        double value;
        const char* text;
    };
    // Neighbouring rows hold the limits of plain notation: 1e-5 is still plain while a slightly
    // smaller value takes an exponent, and 9999999999999998.0 is plain while 1e16 is not. Whole
    // numbers keep ".0", and exponents are not padded, so 1e-6 and not 1e-06. JSON has no word for
    // NaN or infinity, hence null.
    const Case cases[] = {
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {1.2345e-5, "0.000012345"},
        {9.999999999999999e-6, "9.999999999999999e-6"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {2.5e-10, "2.5e-10"},
        {5e-324, "5e-324"},
        {9.999999999999998e15, "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e21, "1e+21"},
        {-1.5e300, "-1.5e+300"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {12.5, "12.5"},
        {100.0, "100.0"},
        {320.0, "320.0"},
        {123456789.125, "123456789.125"},
        {33.749, "33.749"},
        {-84.388, "-84.388"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(number_text(c.value), c.text) << c.text;
    }
}

// The digits of a number's text without sign, point, exponent and the zeros at either end.
std::string significant_digits(std::string_view text) {
    std::string digits;
    // Without an exponent, find gives npos and the whole text is taken. Both 100.0 and 1e+02 come
    // out as 1, so the two notations can be compared.
    for (const char c : text.substr(0, text.find('e'))) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return "0";
    }
    return digits.substr(first, digits.find_last_not_of('0') - first + 1);
}

// Every finite double reads back bit for bit, with the digits of the shortest form.
TEST(JsonNumberTest, RandomDoublesReadBackExactly) {
    std::mt19937_64 rng(20240101);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = rng();
        if (i % 2 == 0) {
            // Every other value gets a binary exponent in [-20, 56], around the plain-notation range.
            constexpr std::uint64_t kExponentMask = std::uint64_t{0x7ff} << 52;
            // The biased exponent runs from 1003 to 1079, which less the bias of 1023 is -20 to
            // 56. The field never reaches 0x7ff, so these values are finite.
            bits = (bits & ~kExponentMask) | ((std::uint64_t{1003} + bits % 77) << 52);
        }
        const double v = std::bit_cast<double>(bits);
        if (!std::isfinite(v)) {
            continue;
        }
        const std::string text = number_text(v);
        double back = 0.0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(result.ec, std::errc{}) << text;
        // from_chars stops without an error at the first character that is not part of the number,
        // so the end needs its own check.
        ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
        // Bits are compared because -0.0 == 0.0 holds and would hide a lost sign.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;

        char shortest[32];
        // Without a precision, to_chars gives the fewest digits that read back exactly. It writes
        // no terminating zero, so the end pointer bounds the text.
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific).ptr;
        ASSERT_EQ(significant_digits(text), significant_digits(std::string(shortest, end))) << text;
    }
}

TEST(JsonStringTest, EscapesExactlyQuoteBackslashAndControlCharacters) {
    struct Case {
        std::string in;
        const char* out;
    };
    // The embedded zero byte needs the constructor with a length, as conversion from a plain
    // literal would stop there. Slash, DEL and UTF-8 bytes pass through as they are.
    const Case cases[] = {
        {"Atlanta, GA", R"("Atlanta, GA")"},
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
        {"/path/to", R"("/path/to")"},
        {"del\x7f", "\"del\x7f\""},
        {"caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x8c\x99", "\"caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x8c\x99\""},
        {"\x20~", R"(" ~")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string_text(c.in), c.out) << c.out;
    }
}

TEST(JsonWriterTest, CommasInNestedArraysAndObjects) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.integer(1);
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.number(2.0);
    w.begin_object();
    w.key("b");
    w.null();
    w.end_object();
    w.end_array();
    w.end_array();
    w.key("c");
    w.begin_object();
    w.key("d");
    w.boolean(true);
    w.key("e");
    w.string("x");
    w.end_object();
    w.key("f");
    w.integer(std::numeric_limits<std::int64_t>::min());
    w.key("g");
    // The largest unsigned value has no exact double, so a detour through a double would change
    // its digits.
    w.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
    w.key("h");
    w.boolean(false);
    w.end_object();
    EXPECT_EQ(out, R"({"a":[1,[],{},[2.0,{"b":null}]],"c":{"d":true,"e":"x"},"f":-9223372036854775808,)"
                   R"("g":18446744073709551615,"h":false})");
}

TEST(JsonWriterTest, TopLevelArrayOfObjectsAppendsToExistingText) {
    std::string out = "data:";
    JsonWriter w(out);
    w.begin_array();
    for (int hip : {-1, 32349}) {
        w.begin_object();
        w.key("hip");
        w.integer(hip);
        w.key("name");
        w.null();
        w.end_object();
    }
    w.end_array();
    EXPECT_EQ(out, R"(data:[{"hip":-1,"name":null},{"hip":32349,"name":null}])");
}

}  // namespace
}  // namespace ambrelis::kiosk
