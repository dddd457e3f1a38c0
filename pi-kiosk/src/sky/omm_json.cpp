// simdjson's on-demand reader walks the array once and hands out each number's text as written,
// so a JSON record is read by the same rules as a CSV row.

#include "sky/omm_json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "sky/json_kind_name.hpp"
#include "sky/omm_entry.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_json_whitespace(std::string_view text) {
    while (!text.empty() && is_json_whitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_json_whitespace(text.back())) text.remove_suffix(1);
    return text;
}

// The keys whose values are words, not numbers.
bool holds_text(sgp4::OmmKey key) {
    return key == sgp4::OmmKey::object_name || key == sgp4::OmmKey::object_id || key == sgp4::OmmKey::epoch ||
           key == sgp4::OmmKey::classification_type;
}

// A fault of the document as a whole: the walk stops and nothing of it is kept.
struct DocumentFault {
    std::string reason;
};

std::string invalid_json(simdjson::error_code code) {
    return std::string("the document is not valid JSON: ") + simdjson::error_message(code);
}

// One element's members into a record; a message when the element cannot be a record.
std::optional<std::string> read_record(ondemand::value& element, sgp4::OmmRecord& record) {
    ondemand::json_type type;
    if (auto code = element.type().get(type)) throw DocumentFault{invalid_json(code)};
    if (type != ondemand::json_type::object) {
        return std::string("the element is ") + json_kind_name(type) + ", not an object";
    }
    ondemand::object object;
    if (auto code = element.get_object().get(object)) throw DocumentFault{invalid_json(code)};

    std::array<bool, sgp4::omm_key_count> seen{};
    for (auto member : object) {
        ondemand::field field;
        std::string_view name;
        if (auto code = std::move(member).get(field)) throw DocumentFault{invalid_json(code)};
        if (auto code = field.unescaped_key().get(name)) throw DocumentFault{invalid_json(code)};
        const auto key = sgp4::omm_key_of(name);
        if (!key) continue;
        bool& named = seen[static_cast<std::size_t>(*key)];
        if (named) return std::string(name) + ": is given twice";
        named = true;

        ondemand::value value = field.value();
        if (auto code = value.type().get(type)) throw DocumentFault{invalid_json(code)};
        std::optional<std::string_view> text;
        switch (type) {
            case ondemand::json_type::string:
                text.emplace();
                if (auto code = value.get_string().get(*text)) throw DocumentFault{invalid_json(code)};
                break;
            case ondemand::json_type::number:
                if (holds_text(*key)) return std::string(name) + ": must be a string, found a number";
                text = trim_json_whitespace(value.raw_json_token());
                break;
            case ondemand::json_type::null: {
                bool is_null = false;
                if (value.is_null().get(is_null) != simdjson::SUCCESS || !is_null) {
                    throw DocumentFault{invalid_json(simdjson::N_ATOM_ERROR)};
                }
                break;
            }
            default:
                return std::string(name) +
                       (holds_text(*key) ? ": must be a string" : ": must be a number or a string") + ", found " +
                       json_kind_name(type);
        }
        record.field(*key) = text;
    }
    return std::nullopt;
}

// An upper bound on the entries, so the list is allocated once: each comes from an object whose
// required members' names alone take 130 characters (which keeps a text of braces from asking
// for a huge list).
std::size_t entry_count_bound(std::string_view text) {
    constexpr std::size_t shortest_record = 150;
    const auto braces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
    return std::min(braces, text.size() / shortest_record);
}

void read_array(simdjson::padded_string_view text, ParsedTles& parsed) {
    parsed.entries.reserve(entry_count_bound(text));
    ondemand::parser parser;
    ondemand::document document;
    if (auto code = parser.iterate(text).get(document)) throw DocumentFault{invalid_json(code)};
    ondemand::array array;
    if (auto code = document.get_array().get(array)) throw DocumentFault{invalid_json(code)};
    std::size_t number = 0;
    for (auto result : array) {
        ++number;
        ondemand::value element;
        if (auto code = result.get(element)) throw DocumentFault{invalid_json(code)};
        sgp4::OmmRecord record;
        if (auto fault = read_record(element, record)) {
            parsed.skipped.push_back(SkippedTle{skipped_record_name(record, "record", number), std::move(*fault)});
        } else {
            append_omm_record(record, "record", number, parsed);
        }
    }
    // The reader stands nowhere once the whole text is read.
    const char* after = nullptr;
    if (document.current_location().get(after) == simdjson::SUCCESS) {
        throw DocumentFault{"the document holds more after its array"};
    }
}

}  // namespace

ParsedTles parse_omm_json(std::string_view body) {
    std::string decoded;
    std::string_view text = body;
    if (!is_valid_utf8(body)) {
        decoded = decode_utf8_lossy(body);
        text = decoded;
    }
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());

    ParsedTles parsed;
    const std::string_view content = trim_json_whitespace(text);
    if (content.empty() || content.front() != '[') {
        parsed.skipped.push_back(SkippedTle{"document", "the document is not a JSON array"});
        return parsed;
    }
    const simdjson::padded_string padded(content);
    try {
        read_array(padded, parsed);
    } catch (const DocumentFault& fault) {
        parsed = ParsedTles{};
        parsed.skipped.push_back(SkippedTle{"document", fault.reason});
    }
    return parsed;
}

}  // namespace ambrelis::kiosk
