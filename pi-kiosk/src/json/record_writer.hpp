#pragma once
// Records written as JSON objects from one description of their members: every JSON document the
// server writes is described this way, on top of JsonWriter. The description lists the members in
// declared order; the same description writes them in ascending byte order of their keys, an order
// computed at compile time. So each document has its fields listed once, whichever order it is
// served in, and a key named twice stops the compilation. A member may be optional: it is written
// only for the records its `present` predicate holds true of.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "json/json_writer.hpp"

namespace ambrelis::kiosk {

enum class KeyOrder { declared, sorted };

// One member of a record's object: its key and how its value is written. Nested records are
// written in the same key order as the record that holds them. A member given a `present`
// predicate is written only for the records it holds true of (an optional member); one without
// is always written. A member made without a writer (the default) is refused by json_record.
// The flags say which constructor made the member, so that json_record needs no comparison of
// function pointers while compiling (GCC's undefined-behaviour sanitizer makes those no
// constant expression).
template <class Record>
struct JsonMember {
    using Write = void (*)(JsonWriter& json, const Record& record, KeyOrder order);
    using Present = bool (*)(const Record& record);

    constexpr JsonMember() = default;
    constexpr JsonMember(std::string_view name, Write writer) : key(name), write(writer), has_writer(true) {}
    constexpr JsonMember(std::string_view name, Write writer, Present when)
        : key(name), write(writer), present(when), has_writer(true), optional(true) {}

    std::string_view key;
    Write write = nullptr;
    Present present = nullptr;
    bool has_writer = false;
    bool optional = false;
};

// A record's members in both orders, computed at compile time.
template <class Record, std::size_t N>
struct JsonRecord {
    std::array<JsonMember<Record>, N> declared;
    std::array<JsonMember<Record>, N> sorted;
    // Whether any member is optional: records without one (the snapshot's thousands of satellites)
    // skip the test at every member.
    bool has_optional = false;

    void write(JsonWriter& json, const Record& record, KeyOrder order) const {
        json.begin_object();
        const auto& members = order == KeyOrder::declared ? declared : sorted;
        if (has_optional) {
            for (const auto& member : members) {
                if (member.optional && !member.present(record)) continue;
                json.key(member.key);
                member.write(json, record, order);
            }
        } else {
            for (const auto& member : members) {
                json.key(member.key);
                member.write(json, record, order);
            }
        }
        json.end_object();
    }

    // The record's object as a document of its own, with room for `reserve_bytes` made first.
    std::string text(const Record& record, KeyOrder order, std::size_t reserve_bytes = 0) const {
        std::string out;
        out.reserve(reserve_bytes);
        JsonWriter json(out);
        write(json, record, order);
        return out;
    }
};

// The record of the members listed. Keys must be unique and every member needs a writer: either
// fault stops the compilation (a throw in a constant expression).
template <class Record, std::size_t N>
constexpr JsonRecord<Record, N> json_record(const std::array<JsonMember<Record>, N>& members) {
    auto sorted = members;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    bool has_optional = false;
    for (std::size_t i = 0; i < N; ++i) {
        if (!sorted[i].has_writer) throw "a JSON record member has no writer";
        if (i > 0 && sorted[i - 1].key == sorted[i].key) throw "a JSON record names one key twice";
        has_optional = has_optional || sorted[i].optional;
    }
    return {members, sorted, has_optional};
}

// The same, the count taken from the list: json_record<Record>({{"key", write}, ...}).
template <class Record, std::size_t N>
constexpr JsonRecord<Record, N> json_record(const JsonMember<Record> (&members)[N]) {
    return json_record(std::to_array(members));
}

// Lists of members as one, in the order given: members that several records share, spliced among
// the others of one record (each list a std::array, std::to_array<JsonMember<Record>>({...})).
template <class Record, std::size_t... N>
constexpr std::array<JsonMember<Record>, (N + ...)> json_members(const std::array<JsonMember<Record>, N>&... lists) {
    std::array<JsonMember<Record>, (N + ...)> members{};
    auto at = members.begin();
    ((at = std::copy(lists.begin(), lists.end(), at)), ...);
    return members;
}

// Writes each element of a list as a record.
template <class List, class Record, std::size_t N>
void write_records(JsonWriter& json, const List& list, const JsonRecord<Record, N>& record, KeyOrder order) {
    json.begin_array();
    for (const auto& element : list) record.write(json, element, order);
    json.end_array();
}

}  // namespace ambrelis::kiosk
