#pragma once
// A generic JSON value. Object members are kept sorted by key in byte order, so a document built
// member by member comes out with its keys in ascending order at every depth.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ambrelis::kiosk {

class JsonValue {
public:
    struct Member;
    using Array = std::vector<JsonValue>;
    using Object = std::vector<Member>;  // sorted by key, keys unique

    enum class Kind { Null, Bool, Int, Uint, Double, String, Array, Object };

    JsonValue();  // null
    JsonValue(std::nullptr_t);
    JsonValue(bool value);
    template <std::signed_integral I>
    JsonValue(I value) : JsonValue(static_cast<std::int64_t>(value), SignedTag{}) {}
    template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>) JsonValue(U value) : JsonValue(static_cast<std::uint64_t>(value), UnsignedTag{}) {}
    JsonValue(double value);
    JsonValue(std::string value);
    JsonValue(std::string_view value);
    JsonValue(const char* value);
    JsonValue(Array value);

    static JsonValue array();
    static JsonValue object();

    Kind kind() const;

    // Appends to an array value.
    JsonValue& push_back(JsonValue element);
    // Inserts a member into an object value at its sorted place, or replaces the member of that key.
    JsonValue& set(std::string_view key, JsonValue value);
    // The member's value, or nullptr when the object has no such key (or this is not an object).
    const JsonValue* find(std::string_view key) const;

    // Accessors for the kind the value holds (std::bad_variant_access otherwise).
    bool as_bool() const;
    std::int64_t as_int() const;
    std::uint64_t as_uint() const;
    double as_double() const;
    const std::string& as_string() const;
    const Array& as_array() const;
    const Object& as_object() const;

    // Same kind and same contents (doubles compared with ==).
    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    struct SignedTag {};
    struct UnsignedTag {};
    JsonValue(std::int64_t value, SignedTag);
    JsonValue(std::uint64_t value, UnsignedTag);

    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data_;
};

struct JsonValue::Member {
    std::string key;
    JsonValue value;

    friend bool operator==(const Member& a, const Member& b) = default;
};

// Appends the compact JSON text of a value (number and string rules of json_writer.hpp).
void append_json(std::string& out, const JsonValue& value);

// Compact JSON text of a value.
std::string to_json(const JsonValue& value);

}  // namespace ambrelis::kiosk
