/*
 * Turns bytes into code points and back without any shared state. The validator and the lossy
 * decoder walk a shrinking view: they jump over leading ASCII, let decode_code_point judge the
 * sequence that follows, then drop as many bytes as it reports or stop. That length is at least 1
 * even for invalid input, so the walk ends. The trimming uses the same decoder from both ends, and
 * append_utf8 goes the other way, from a code point to its bytes.
 */
#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace ambrelis::kiosk {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the run of ASCII bytes at the start of `bytes`, eight bytes at a time.
std::size_t ascii_prefix_length(std::string_view bytes) {
    // The mask tests the top bit of all eight bytes at once, so byte order does not matter, and
    // memcpy allows a start at any alignment. A word with a non-ASCII byte ends the first loop;
    // the second then finds the exact position in it, and also covers a tail shorter than eight
    // bytes.
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

}  // namespace

DecodedCodePoint decode_code_point(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Read without a size check, so callers must rule out an empty view first.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;  // allowed range of the first continuation byte
    // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upwards
    // would exceed U+10FFFF; these all fall to the last branch and count as one invalid byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // no overlong forms
        if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0, 1, false};
    }
    // Keeps the payload bits of the lead: mask 1F for two bytes, 0F for three, 07 for four. E2 82
    // AC gives 2, then 0x82, then 0x20AC.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const bool in_range =
            i < bytes.size() && (i == 1 ? byte(i) >= second_low && byte(i) <= second_high : is_continuation(byte(i)));
        // Only the bytes accepted so far are reported, so the offending byte is decoded afresh: E2
        // 82 41 gives length 2, and the "A" survives.
        if (!in_range) return {0, i, false};
        value = value << 6 | (byte(i) & 0x3F);
    }
    return {value, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        bytes.remove_prefix(ascii_prefix_length(bytes));
        // The ASCII skip may have used up the view, and the decoder needs at least one byte.
        if (bytes.empty()) break;
        const DecodedCodePoint point = decode_code_point(bytes);
        if (!point.valid) return false;
        bytes.remove_prefix(point.length);
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        // Runs of ASCII, nearly all of an element-set text, are copied in one go.
        const std::size_t ascii = ascii_prefix_length(bytes);
        text.append(bytes.substr(0, ascii));
        bytes.remove_prefix(ascii);
        if (bytes.empty()) break;
        const DecodedCodePoint point = decode_code_point(bytes);
        if (point.valid) {
            text.append(bytes.substr(0, point.length));
        } else {
            text += kReplacement;
        }
        bytes.remove_prefix(point.length);
    }
    return text;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead takes the bits above the low six: U+00E9 becomes C3 A9. The value is not
        // checked here.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    while (!text.empty()) {
        const DecodedCodePoint first = decode_code_point(text);
        if (!first.valid || !is_unicode_white_space(first.value)) break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes to the presumed lead: for E3 80 80 (U+3000) all three
        // bytes form `last`.
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const std::string_view last = text.substr(start);
        const DecodedCodePoint point = decode_code_point(last);
        // The length must match too: in 20 80 the blank decodes alone with length 1 of 2, so
        // trimming stops rather than removing the stray byte with it.
        if (!point.valid || point.length != last.size() || !is_unicode_white_space(point.value)) break;
        text.remove_suffix(last.size());
    }
    return text;
}

}  // namespace ambrelis::kiosk
