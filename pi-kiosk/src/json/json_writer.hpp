#pragma once
// Compact JSON text appended to a std::string.
//
// Numbers: the shortest decimal that reads back as the same double; plain notation with at least one
// digit after the point for magnitudes in [1e-5, 1e16) and for zero ("320.0", "-0.0", "0.00001"),
// exponent notation otherwise ("1.5e-7", "1e+16"); NaN and infinities become null.
// Strings: quotation mark, backslash and control characters escaped (\b \t \n \f \r, the rest of
// 0x00-0x1f as \u00xx in lower-case hex); everything else, "/", DEL and non-ASCII included, as is.

#include <cstdint>
#include <string>
#include <string_view>

namespace ambrelis::kiosk {

void append_json_number(std::string& out, double v);
void append_json_string(std::string& out, std::string_view s);
void append_json_integer(std::string& out, std::int64_t v);
void append_json_unsigned(std::string& out, std::uint64_t v);

// Streams one JSON document into `out`, placing the commas between members and elements.
// The caller keeps the structure well formed: inside an object every value follows a key().
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view value);
    void number(double value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value);
    void null();

private:
    // Writes the comma that separates this value from the one before it, if there is one.
    void before_value();
    // Writes one complete value (scalar) with the comma before it.
    template <class Write>
    void value(Write write);

    std::string& out_;
    bool after_value_ = false;  // the last thing written was a complete value
};

}  // namespace ambrelis::kiosk
