#pragma once
// The kind of a JSON value as the readers' messages name it ("a number", "null").

#include <simdjson.h>

namespace ambrelis::kiosk {

inline const char* json_kind_name(simdjson::ondemand::json_type type) {
    using simdjson::ondemand::json_type;
    switch (type) {
        case json_type::array: return "an array";
        case json_type::object: return "an object";
        case json_type::number: return "a number";
        case json_type::string: return "a string";
        case json_type::boolean: return "a boolean";
        case json_type::null: return "null";
    }
    return "a value";
}

}  // namespace ambrelis::kiosk
