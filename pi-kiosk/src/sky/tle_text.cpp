#include "sky/tle_text.hpp"

#include <cstdint>
#include <optional>
#include <variant>

#include "ambrelis/sgp4/element_set.hpp"

namespace ambrelis::kiosk {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 if it is invalid; on 0,
// *invalid_length is the length of the maximal subpart that has to become one U+FFFD.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t* invalid_length) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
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
        *invalid_length = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool in_range = i < bytes.size() && (i == 1 ? static_cast<unsigned char>(bytes[i]) >= second_low &&
                                                                static_cast<unsigned char>(bytes[i]) <= second_high
                                                          : is_continuation(static_cast<unsigned char>(bytes[i])));
        if (!in_range) {
            *invalid_length = i;
            return 0;
        }
    }
    return length;
}

// Decodes the code point of a valid sequence of the given length.
std::uint32_t decode(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
        case 1: return byte(0);
        case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

bool is_unicode_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits at "\n", dropping one "\r" before each "\n", and keeps the lines that are not blank.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        if (!trim_unicode_white_space(line).empty()) lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        // Runs of ASCII, nearly all of an element-set text, are copied in one go.
        std::size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        text.append(bytes.substr(0, ascii));
        bytes.remove_prefix(ascii);
        if (bytes.empty()) break;
        std::size_t invalid_length = 0;
        const std::size_t length = valid_sequence_length(bytes, &invalid_length);
        if (length == 0) {
            text += kReplacement;
            bytes.remove_prefix(invalid_length);
        } else {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    while (!text.empty()) {
        std::size_t ignored = 0;
        const std::size_t length = valid_sequence_length(text, &ignored);
        if (length == 0 || !is_unicode_white_space(decode(text.substr(0, length)))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const std::string_view last = text.substr(start);
        std::size_t ignored = 0;
        if (valid_sequence_length(last, &ignored) != last.size() || !is_unicode_white_space(decode(last))) break;
        text.remove_suffix(last.size());
    }
    return text;
}

ParsedTles parse_tle_text(std::string_view body) {
    const std::string text = decode_utf8_lossy(body);
    const std::vector<std::string_view> lines = non_blank_lines(text);
    ParsedTles parsed;
    for (std::size_t i = 0; i + 3 <= lines.size(); i += 3) {
        const std::string_view line1 = lines[i + 1];
        const std::string_view line2 = lines[i + 2];
        if (!line1.starts_with("1 ") || !line2.starts_with("2 ")) continue;
        const std::string_view name = trim_unicode_white_space(lines[i]);
        auto result = sgp4::parse_element_set(name, line1, line2);
        if (auto* elements = std::get_if<sgp4::ElementSet>(&result)) {
            parsed.entries.push_back(TleEntry{std::string(name), core::SatelliteModel(std::move(*elements))});
        } else {
            parsed.skipped.push_back(SkippedTle{std::string(name), std::get<sgp4::ParseError>(result).message});
        }
    }
    return parsed;
}

}  // namespace ambrelis::kiosk
