#include "text/lowercase.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

// Code points first..last whose lower case lies `offset` away; with stride 2 only every other one
// (upper and lower case alternate in many Latin, Greek and Cyrillic blocks).
struct LowerRange {
    char32_t first;
    char32_t last;
    std::int32_t offset;
    std::uint8_t stride;
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "text/lowercase_tables.inc"

constexpr char32_t kNotDecoded = 0xFFFFFFFF;  // a byte that starts no valid sequence
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kCapitalIWithDotAbove = 0x130;

// The last range of `table` that starts at or before `c`, or nullptr.
template <class Range, std::size_t N>
const Range* range_at(const Range (&table)[N], char32_t c) {
    const Range* after = std::upper_bound(std::begin(table), std::end(table), c,
                                          [](char32_t value, const Range& range) { return value < range.first; });
    if (after == std::begin(table)) return nullptr;
    const Range* range = after - 1;
    return c <= range->last ? range : nullptr;
}

char32_t simple_lowercase(char32_t c) {
    const LowerRange* range = range_at(kLowerRanges, c);
    if (range == nullptr || (c - range->first) % range->stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + range->offset);
}

bool is_cased(char32_t c) { return c != kNotDecoded && range_at(kCased, c) != nullptr; }
bool is_case_ignorable(char32_t c) { return c != kNotDecoded && range_at(kCaseIgnorable, c) != nullptr; }

struct CodePoint {
    char32_t value;  // kNotDecoded for a stray byte
    std::size_t offset;
    std::size_t length;
};

// Splits the text into code points; every byte that starts no well-formed sequence becomes a
// code point of its own with kNotDecoded.
std::vector<CodePoint> decode_text(std::string_view text) {
    std::vector<CodePoint> points;
    points.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const DecodedCodePoint point = decode_code_point(text.substr(i));
        const std::size_t length = point.valid ? point.length : 1;
        points.push_back({point.valid ? point.value : kNotDecoded, i, length});
        i += length;
    }
    return points;
}

// Whether the code points from `begin` on (walking with `step`, +1 or -1, up to `end`) hold a
// cased letter once case-ignorable ones are skipped.
bool cased_after_ignorable(const std::vector<CodePoint>& points, std::ptrdiff_t begin, std::ptrdiff_t end,
                           std::ptrdiff_t step) {
    for (std::ptrdiff_t k = begin; k != end; k += step) {
        if (!is_case_ignorable(points[static_cast<std::size_t>(k)].value)) {
            return is_cased(points[static_cast<std::size_t>(k)].value);
        }
    }
    return false;
}

// A capital sigma ends a word when a cased letter comes before it and none after it (letters
// such as apostrophes and combining marks being skipped on both sides).
bool ends_word(const std::vector<CodePoint>& points, std::size_t index) {
    const auto i = static_cast<std::ptrdiff_t>(index);
    const auto size = static_cast<std::ptrdiff_t>(points.size());
    return cased_after_ignorable(points, i - 1, -1, -1) && !cased_after_ignorable(points, i + 1, size, 1);
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        return out;
    }
    const std::vector<CodePoint> points = decode_text(text);
    for (std::size_t k = 0; k < points.size(); ++k) {
        const CodePoint& point = points[k];
        if (point.value == kNotDecoded) {
            out += text[point.offset];
        } else if (point.value == kCapitalIWithDotAbove) {
            out += "i\xCC\x87";  // i + U+0307 combining dot above: the only lower case of two code points
        } else if (point.value == kCapitalSigma) {
            append_utf8(out, ends_word(points, k) ? kFinalSigma : kSmallSigma);
        } else {
            append_utf8(out, simple_lowercase(point.value));
        }
    }
    return out;
}

}  // namespace ambrelis::kiosk
