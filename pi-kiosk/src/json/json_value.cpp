/*
 * Implements a JSON value as a variant and turns it into compact text. Objects are vectors sorted
 * by key: insertion and lookup share one binary search, which relies on that order and keeps it.
 * Serialization switches on the kind, recurses into arrays and objects, and leaves the format of
 * numbers and strings to the writer functions. Because members are already sorted, equal objects
 * give the same text whatever order they were built in.
 */
#include "json/json_value.hpp"

#include <algorithm>
#include <utility>

#include "json/json_writer.hpp"

namespace ambrelis::kiosk {

namespace {

// First member whose key is not below `key`. std::string_view compares through char_traits<char>,
// which orders bytes as unsigned values.
template <class Members>
auto key_position(Members& members, std::string_view key) {
    // Binary search, so the members must already be sorted. The result may be the end or a member
    // with a greater key; callers must compare the key before using it as a match.
    return std::lower_bound(members.begin(), members.end(), key,
                            [](const JsonValue::Member& m, std::string_view k) { return std::string_view(m.key) < k; });
}

}  // namespace

JsonValue::JsonValue() : data_(nullptr) {}
JsonValue::JsonValue(std::nullptr_t) : data_(nullptr) {}
JsonValue::JsonValue(bool value) : data_(value) {}
JsonValue::JsonValue(std::int64_t value, SignedTag) : data_(value) {}
JsonValue::JsonValue(std::uint64_t value, UnsignedTag) : data_(value) {}
JsonValue::JsonValue(double value) : data_(value) {}
JsonValue::JsonValue(std::string value) : data_(std::move(value)) {}
JsonValue::JsonValue(std::string_view value) : data_(std::string(value)) {}
JsonValue::JsonValue(const char* value) : data_(std::string(value)) {}
JsonValue::JsonValue(Array value) : data_(std::move(value)) {}

JsonValue JsonValue::array() { return JsonValue(Array{}); }

JsonValue JsonValue::object() {
    JsonValue value;
    // There is no constructor from Object, so an object starts empty here and grows through set,
    // which keeps its keys sorted and unique.
    value.data_ = Object{};
    return value;
}

// Casts the variant index directly, so Kind must list its values in the same order as the
// alternatives of data_. Reordering one alone would make append_json call the wrong accessor.
JsonValue::Kind JsonValue::kind() const { return static_cast<Kind>(data_.index()); }

JsonValue& JsonValue::push_back(JsonValue element) {
    // Throws std::bad_variant_access unless the value is an array; a null value does not turn into
    // one.
    std::get<Array>(data_).push_back(std::move(element));
    return *this;
}

JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
    Object& members = std::get<Object>(data_);
    const auto at = key_position(members, key);
    if (at != members.end() && at->key == key) {
        at->value = std::move(value);
    } else {
        // Inserting at the lower bound keeps the order: adding "b" to "a", "c" puts it before "c".
        // The insertion shifts later members and may reallocate, so pointers obtained earlier from
        // find can become invalid.
        members.insert(at, Member{std::string(key), std::move(value)});
    }
    return *this;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const Object* members = std::get_if<Object>(&data_);
    if (members == nullptr) {
        return nullptr;
    }
    const auto at = key_position(*members, key);
    return at != members->end() && at->key == key ? &at->value : nullptr;
}

// The accessors never convert between kinds: a value built from a signed 5 is Int, and as_uint on
// it throws.
bool JsonValue::as_bool() const { return std::get<bool>(data_); }
std::int64_t JsonValue::as_int() const { return std::get<std::int64_t>(data_); }
std::uint64_t JsonValue::as_uint() const { return std::get<std::uint64_t>(data_); }
double JsonValue::as_double() const { return std::get<double>(data_); }
const std::string& JsonValue::as_string() const { return std::get<std::string>(data_); }
const JsonValue::Array& JsonValue::as_array() const { return std::get<Array>(data_); }
const JsonValue::Object& JsonValue::as_object() const { return std::get<Object>(data_); }

// The variant compares the alternative first, so a signed 1 and an unsigned 1 differ. A NaN is
// unequal even to itself.
bool operator==(const JsonValue& a, const JsonValue& b) { return a.data_ == b.data_; }

// Appends to what `out` already holds, so nested values share one buffer. The recursion goes as
// deep as the value is nested.
void append_json(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: out += "null"; return;
        case JsonValue::Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
        case JsonValue::Kind::Int: append_json_integer(out, value.as_int()); return;
        case JsonValue::Kind::Uint: append_json_unsigned(out, value.as_uint()); return;
        case JsonValue::Kind::Double: append_json_number(out, value.as_double()); return;
        case JsonValue::Kind::String: append_json_string(out, value.as_string()); return;
        case JsonValue::Kind::Array: {
            out += '[';
            bool first = true;
            for (const JsonValue& element : value.as_array()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_json(out, element);
            }
            out += ']';
            return;
        }
        case JsonValue::Kind::Object: {
            out += '{';
            bool first = true;
            for (const JsonValue::Member& member : value.as_object()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_json_string(out, member.key);
                out += ':';
                append_json(out, member.value);
            }
            out += '}';
            return;
        }
    }
}

std::string to_json(const JsonValue& value) {
    std::string out;
    append_json(out, value);
    return out;
}

}  // namespace ambrelis::kiosk
