#pragma once
// Helpers of the sky, stream, passes and element-set source tests: element sets taken from
// tests/data/visual.tle (optionally moved to another epoch), JSON comparison regardless of member
// order, and waiting for the server to take up a downloaded catalogue.

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ambrelis/core/time.hpp"
#include "support/server_process.hpp"
#include "support/test_data.hpp"

namespace ambrelis::e2e {

// Polls until the first snapshot is published; its body.
inline std::string first_snapshot(const ServerProcess& server) {
    const auto deadline = Clock::now() + milliseconds(10000);
    for (;;) {
        const HttpResponse response = server.get("/api/v1/sky");
        if (response.status == 200) return response.body;
        if (Clock::now() > deadline) throw std::runtime_error("no snapshot was published");
        std::this_thread::sleep_for(milliseconds(50));
    }
}

// An instant as the passes documents write it, "2000-01-01T12:02:17Z" with the second truncated,
// from the core's calendar breakdown of a Julian date.
inline std::string utc_seconds(double jd_utc) {
    const core::UtcCalendar c = core::utc_calendar(core::instant_from_jd(jd_utc));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(c.year), c.month, c.day, c.hour,
                  c.minute, c.second);
    return text;
}

// 2000-01-01T12:00:00Z as an epoch field: year 00, day 001.5.
inline constexpr const char* kJ2000EpochField = "00001.50000000";

struct TleSet {
    std::string name;  // the name line without the padding blanks of the file
    std::string line1;
    std::string line2;
};

// Every set of tests/data/visual.tle, in file order.
inline std::vector<TleSet> visual_sets() {
    std::istringstream file(test_support::read_test_data("visual.tle"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    std::vector<TleSet> sets;
    for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
        std::string name = lines[i];
        name.erase(name.find_last_not_of(' ') + 1);
        sets.push_back({name, lines[i + 1], lines[i + 2]});
    }
    if (sets.empty()) throw std::runtime_error("cannot read visual.tle");
    return sets;
}

inline TleSet visual_set(std::string_view name) {
    for (TleSet& set : visual_sets()) {
        if (set.name == name) return set;
    }
    throw std::runtime_error("no such set in visual.tle: " + std::string(name));
}

// The modulo-10 checksum of a data line's first 68 columns: digits count their value, "-" one.
inline char tle_checksum(std::string_view line) {
    int sum = 0;
    for (char c : line.substr(0, 68)) {
        if (c >= '0' && c <= '9') sum += c - '0';
        if (c == '-') sum += 1;
    }
    return static_cast<char>('0' + sum % 10);
}

// The same orbit with another epoch (columns 19-32 of line 1) and line 1's checksum redone.
inline TleSet with_epoch(TleSet set, std::string_view epoch_field = kJ2000EpochField) {
    set.line1.replace(18, 14, epoch_field);
    set.line1[68] = tle_checksum(set.line1);
    return set;
}

inline std::string tle_text(const std::vector<TleSet>& sets, std::string_view line_end = "\n") {
    std::string text;
    for (const TleSet& set : sets) {
        for (const std::string* line : {&set.name, &set.line1, &set.line2}) text.append(*line).append(line_end);
    }
    return text;
}

// One JSON value as compact text with every object's members sorted by key and every number
// written with 17 significant digits: two documents that are equal as JSON values give equal text.
inline void append_canonical(std::string& out, simdjson::dom::element value) {
    using simdjson::dom::element_type;
    switch (value.type()) {
        case element_type::OBJECT: {
            std::vector<std::pair<std::string, simdjson::dom::element>> members;
            for (auto field : value.get_object()) members.emplace_back(std::string(field.key), field.value);
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            out += '{';
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i > 0) out += ',';
                out += '"' + members[i].first + "\":";
                append_canonical(out, members[i].second);
            }
            out += '}';
            return;
        }
        case element_type::ARRAY: {
            out += '[';
            bool first = true;
            for (auto element : value.get_array()) {
                if (!first) out += ',';
                first = false;
                append_canonical(out, element);
            }
            out += ']';
            return;
        }
        case element_type::DOUBLE: {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", double(value));
            out += text;
            return;
        }
        default: out += simdjson::minify(value);
    }
}

inline std::string canonical_json(std::string_view json) {
    simdjson::dom::parser parser;
    std::string out;
    append_canonical(out, parser.parse(simdjson::padded_string(json)).value());
    return out;
}

// Whether the keys of every object, at every depth, come in ascending byte order.
inline bool keys_sorted_everywhere(simdjson::dom::element value) {
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (auto field : value.get_object()) {
            if (!first && !(previous < field.key)) return false;
            previous = std::string(field.key);
            first = false;
            if (!keys_sorted_everywhere(field.value)) return false;
        }
    } else if (value.is_array()) {
        for (auto element : value.get_array()) {
            if (!keys_sorted_everywhere(element)) return false;
        }
    }
    return true;
}

inline std::vector<std::string> top_level_keys(std::string_view json) {
    simdjson::dom::parser parser;
    std::vector<std::string> keys;
    for (auto field : parser.parse(simdjson::padded_string(json)).get_object()) keys.emplace_back(field.key);
    return keys;
}

// The "tle_count" of POST /api/v1/tle/refresh, or nullopt when the answer is not the document.
inline std::optional<std::uint64_t> tle_count(const ServerProcess& server) {
    const HttpResponse response = server.request({"POST", "/api/v1/tle/refresh", {}, {}});
    if (response.status != 200) return std::nullopt;
    simdjson::dom::parser parser;
    std::uint64_t count = 0;
    if (parser.parse(simdjson::padded_string(response.body))["tle_count"].get(count)) return std::nullopt;
    return count;
}

// In the text of GET /metrics: the value of the sample line that starts with `series` followed by a blank.
inline std::optional<std::string> sample_value(const std::string& text, const std::string& series) {
    const std::string start = "\n" + series + " ";
    const auto at = text.find(start);
    if (at == std::string::npos) return std::nullopt;
    const auto value_at = at + start.size();
    return text.substr(value_at, text.find('\n', value_at) - value_at);
}

// Polls until POST /api/v1/tle/refresh reports `count`; false when the timeout passes first.
inline bool wait_for_tle_count(const ServerProcess& server, std::uint64_t count,
                               milliseconds timeout = milliseconds(10000)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (tle_count(server) == count) return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

// Polls GET /api/v1/sky until a snapshot with this "tle_count" is published and returns its body.
inline std::optional<std::string> wait_for_snapshot_with_tle_count(const ServerProcess& server, std::uint64_t count,
                                                                   milliseconds timeout = milliseconds(10000)) {
    const auto deadline = Clock::now() + timeout;
    simdjson::dom::parser parser;
    while (Clock::now() < deadline) {
        const HttpResponse response = server.get("/api/v1/sky");
        std::uint64_t published = 0;
        if (response.status == 200 &&
            !parser.parse(simdjson::padded_string(response.body))["tle_count"].get(published) && published == count) {
            return response.body;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace ambrelis::e2e
