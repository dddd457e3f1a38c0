#pragma once
// Text written back as a quoted string that both JSON and TOML read as the same text: the quote,
// the backslash and every control character (DEL too) escaped, UTF-8 left as it is.

#include <string>
#include <string_view>

namespace ambrelis::fuzz {

inline void append_quoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace ambrelis::fuzz
