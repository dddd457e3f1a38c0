#pragma once
// Records written as JSON objects from one description of their members. The description lists
// the members in declared order; the same description writes them in ascending byte order of
// their keys, as a generic sorted JSON value would be written. So a document that is served in
// both orders has its fields described once.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "json/json_writer.hpp"

namespace ambrelis::kiosk {

enum class KeyOrder { declared, sorted };

// One member of a record's object: its key and how its value is written. Nested records are
// written in the same key order as the record that holds them.
template <class Record>
struct JsonMember {
    std::string_view key;
    void (*write)(JsonWriter& json, const Record& record, KeyOrder order);
};

// A record's members in both orders, computed at compile time.
template <class Record, std::size_t N>
struct JsonRecord {
    std::array<JsonMember<Record>, N> declared;
    std::array<JsonMember<Record>, N> sorted;

    void write(JsonWriter& json, const Record& record, KeyOrder order) const {
        json.begin_object();
        for (const auto& member : order == KeyOrder::declared ? declared : sorted) {
            json.key(member.key);
            member.write(json, record, order);
        }
        json.end_object();
    }
};

// Keys must be unique: a repeated key stops the compilation (a throw in a constant expression).
template <class Record, std::size_t N>
constexpr JsonRecord<Record, N> json_record(std::array<JsonMember<Record>, N> members) {
    auto sorted = members;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < N; ++i) {
        if (sorted[i - 1].key == sorted[i].key) throw "a JSON record names one key twice";
    }
    return {members, sorted};
}

// Writes each element of a list as a record.
template <class List, class Record, std::size_t N>
void write_records(JsonWriter& json, const List& list, const JsonRecord<Record, N>& record, KeyOrder order) {
    json.begin_array();
    for (const auto& element : list) record.write(json, element, order);
    json.end_array();
}

}  // namespace ambrelis::kiosk
