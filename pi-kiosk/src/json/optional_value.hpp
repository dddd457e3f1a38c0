#pragma once
// Writing a value that may be absent: the value, or null when there is none.

#include <optional>

#include "json/json_writer.hpp"

namespace ambrelis::kiosk {

// Calls write(*value) when value holds one; writes null otherwise.
template <class T, class Write>
void write_or_null(JsonWriter& json, const std::optional<T>& value, Write write) {
    if (value) {
        write(*value);
    } else {
        json.null();
    }
}

}  // namespace ambrelis::kiosk
