/*
 * Formats JSON numbers and strings and provides a streaming writer on top of them. A double is
 * first reduced to its shortest digits and exponent, then laid out in plain or exponent notation.
 * The writer appends straight to its output and keeps a single flag saying whether a comma must
 * precede the next key or value. It does not check nesting, so the caller must pair begin and end
 * calls and write a key before each value in an object.
 */
#include "json/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace ambrelis::kiosk {

namespace {

// Significant digits and decimal exponent of a finite double: |v| = d.ddd x 10^exponent.
struct ShortestDecimal {
    bool negative;
    char digits[20];  // no leading or trailing zeros, except the single "0" of zero
    int digit_count;
    int exponent;
};

// Takes apart the text of to_chars: 1234.5 is written "1.2345e+03", giving digits "12345" and
// exponent 3. The value must be finite, since the loop below runs until it meets an "e".
ShortestDecimal shortest_decimal(double v) {
    // The shortest scientific form of to_chars is "[-]d[.ddd]e(+|-)xx[x]".
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    const char* p = text;
    const char* const end = result.ptr;

    ShortestDecimal dec{};
    if (*p == '-') {
        dec.negative = true;
        ++p;
    }
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            dec.digits[dec.digit_count++] = *p;
        }
    }
    ++p;  // 'e'
    const bool negative_exponent = *p == '-';
    // The sign is skipped by hand because from_chars does not accept a leading "+".
    ++p;  // sign
    int exponent = 0;
    std::from_chars(p, end, exponent);
    dec.exponent = negative_exponent ? -exponent : exponent;
    return dec;
}

// Places the decimal point without exponent notation; the sign is already written by the caller.
// 0.00012 has digits "12" and exponent -4, so three zeros follow "0.".
void append_plain(std::string& out, const ShortestDecimal& dec) {
    const std::string_view digits(dec.digits, static_cast<std::size_t>(dec.digit_count));
    if (dec.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-dec.exponent - 1), '0');
        out += digits;
        return;
    }
    const auto integer_digits = static_cast<std::size_t>(dec.exponent) + 1;
    // All digits lie before the point: 1200 has digits "12" and exponent 3, so two zeros are
    // added. The ".0" keeps a whole double recognizable as a floating-point number.
    if (digits.size() <= integer_digits) {
        out += digits;
        out.append(integer_digits - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, integer_digits);
        out += '.';
        out += digits.substr(integer_digits);
    }
}

// Writes 1.5e-7 as "1.5e-7" and 1e16 as "1e+16": the sign is always present and the exponent has
// no leading zeros.
void append_exponent(std::string& out, const ShortestDecimal& dec) {
    out += dec.digits[0];
    if (dec.digit_count > 1) {
        out += '.';
        out.append(dec.digits + 1, static_cast<std::size_t>(dec.digit_count - 1));
    }
    out += 'e';
    out += dec.exponent < 0 ? '-' : '+';
    char text[8];
    const auto result = std::to_chars(text, text + sizeof text, std::abs(dec.exponent));
    out.append(text, result.ptr);
}

// The cast matters where char is signed: bytes of 0x80 and above would be negative and count as
// control characters. With it, UTF-8 sequences pass through unchanged.
bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

void append_escape(std::string& out, char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    constexpr char kHex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

template <class Integer>
void append_decimal_integer(std::string& out, Integer v) {
    // The longest 64-bit results, such as -9223372036854775808, take 20 characters, so the
    // conversion cannot run out of room.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, v);
    out.append(text, result.ptr);
}

}  // namespace

void append_json_number(std::string& out, double v) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    const ShortestDecimal dec = shortest_decimal(v);
    // Taken from the sign in the text, so negative zero comes out as "-0.0".
    if (dec.negative) {
        out += '-';
    }
    // The shortest digits of a double at or above 1e-5 start at exponent -5 or higher, and those of
    // one below 1e16 at 15 or lower, so the exponent alone decides the notation. Zero is plain.
    const bool plain = (dec.exponent >= -5 && dec.exponent < 16) || v == 0.0;
    if (plain) {
        append_plain(out, dec);
    } else {
        append_exponent(out, dec);
    }
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    // Start of the stretch not yet copied. Unescaped characters are appended as whole runs, each
    // flushed just before an escape and the last one after the loop.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (needs_escape(s[i])) {
            out.append(s.data() + run_start, i - run_start);
            append_escape(out, s[i]);
            run_start = i + 1;
        }
    }
    out.append(s.data() + run_start, s.size() - run_start);
    out += '"';
}

void append_json_integer(std::string& out, std::int64_t v) { append_decimal_integer(out, v); }

void append_json_unsigned(std::string& out, std::uint64_t v) { append_decimal_integer(out, v); }

// One flag is enough at any depth: opening a container clears it, and closing one sets it, because
// the finished container is itself a value in its parent.
void JsonWriter::before_value() {
    if (after_value_) {
        out_ += ',';
    }
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    after_value_ = false;
}

void JsonWriter::end_object() {
    out_ += '}';
    after_value_ = true;
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    after_value_ = false;
}

void JsonWriter::end_array() {
    out_ += ']';
    after_value_ = true;
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += ':';
    // Cleared so that the value following the colon gets no comma.
    after_value_ = false;
}

template <class Write>
void JsonWriter::value(Write write) {
    // The comma has to go out before the callback appends the value's text.
    before_value();
    write();
    after_value_ = true;
}

void JsonWriter::string(std::string_view value) {
    // Needs `this->` because the parameter named value hides the member template.
    this->value([&] { append_json_string(out_, value); });
}

void JsonWriter::number(double value) {
    this->value([&] { append_json_number(out_, value); });
}

void JsonWriter::integer(std::int64_t value) {
    this->value([&] { append_json_integer(out_, value); });
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    this->value([&] { append_json_unsigned(out_, value); });
}

void JsonWriter::boolean(bool value) {
    this->value([&] { out_ += value ? "true" : "false"; });
}

void JsonWriter::null() {
    value([&] { out_ += "null"; });
}

}  // namespace ambrelis::kiosk
