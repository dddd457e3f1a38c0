// Reading catalogue text: simdjson's on-demand reader walks the array once, and every value is
// checked as it is met (skipped members too, so the whole text must be valid JSON); the
// position of a fault is the position of the value at fault.
//
// simdjson reports no positions itself. Values carry their place in the text (raw_json_token,
// current_location); the few faults it finds before the walk begins (an unterminated string,
// a control character in a string, a stray character, unbalanced brackets, text after the
// array) are placed by a small scan of strings and brackets that runs only then.

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "sky/json_kind_name.hpp"
#include "sky/star_catalog_reader.hpp"

namespace ambrelis::kiosk {
namespace {

namespace ondemand = simdjson::ondemand;

// Nesting allowed inside a skipped member value; deeper text is refused rather than risking
// the stack.
constexpr int kMaxSkippedNesting = 256;

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_trailing_whitespace(std::string_view token) {
    while (!token.empty() && is_json_whitespace(token.back())) token.remove_suffix(1);
    return token;
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == token.size();
}

// A member's key as it could be written in the document: quoted, with the quotation mark, the
// backslash and the control characters escaped, so that an error message stays on one line.
std::string quoted(std::string_view key) {
    std::string text;
    text.reserve(key.size() + 2);
    text += '"';
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            text += "\\u00";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        } else {
            text += c;
        }
    }
    text += '"';
    return text;
}

// A place in the text and what is wrong there.
struct Fault {
    std::size_t offset;
    std::string what;
};

// Characters that may stand outside strings: whitespace, punctuation, and the letters of
// numbers and literals.
bool may_stand_outside_strings(char c) {
    return is_json_whitespace(c) || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '+' || c == '-' || c == '.' || c == ',' || c == ':';
}

// Finds the faults simdjson reports before the walk: strings that do not end, hold control
// characters or unknown escapes, characters that cannot stand outside a string, and brackets
// that do not balance, including text after the closing bracket. The text starts with '['.
std::optional<Fault> find_string_or_bracket_fault(std::string_view text) {
    std::string closers;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i++;
            for (;; ++i) {
                if (i >= text.size()) return Fault{start, "unterminated string"};
                const auto ch = static_cast<unsigned char>(text[i]);
                if (ch == '"') break;
                if (ch == '\\') {
                    const bool known = i + 1 < text.size() &&
                                       std::string_view("\"\\/bfnrtu").find(text[i + 1]) != std::string_view::npos;
                    if (!known) return Fault{i, "invalid escape in a string"};
                    ++i;
                } else if (ch < 0x20) {
                    return Fault{i, "control character in a string"};
                }
            }
        } else if (c == '[' || c == '{') {
            closers.push_back(c == '[' ? ']' : '}');
        } else if (c == ']' || c == '}') {
            if (closers.empty() || closers.back() != c) return Fault{i, std::string("unexpected '") + c + "'"};
            closers.pop_back();
            if (closers.empty()) {
                std::size_t after = i + 1;
                while (after < text.size() && is_json_whitespace(text[after])) ++after;
                if (after < text.size()) return Fault{after, "trailing characters after the array"};
                return std::nullopt;
            }
        } else if (!may_stand_outside_strings(c)) {
            return Fault{i, "unexpected character"};
        }
        ++i;
    }
    if (!closers.empty()) return Fault{text.size(), "unexpected end of text inside an array or object"};
    return std::nullopt;
}

// An upper bound on the number of stars, so the list is allocated once and the text walked
// once: every star is an object, so it has a '{' (the count is exact for a catalogue without
// nested objects) and at least the 40 characters of {"hip":0,"ra_deg":0,"dec_deg":0,"mag":0}
// (which keeps a text of braces from asking for a huge allocation).
std::size_t star_count_bound(std::string_view text) {
    constexpr std::size_t kShortestStarText = 40;
    const std::size_t limit = text.size() / kShortestStarText;
    std::size_t braces = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); braces < limit; ++at, ++braces) {
        at = static_cast<const char*>(std::memchr(at, '{', static_cast<std::size_t>(end - at)));
        if (at == nullptr) break;
    }
    return braces;
}

// The members of a star object, in the order their absence is reported.
enum Member : unsigned { kHip, kRaDeg, kDecDeg, kMag, kName, kMemberCount };
constexpr std::array<std::string_view, kMemberCount> kMemberKeys = {"hip", "ra_deg", "dec_deg", "mag", "name"};

constexpr std::string_view kHipWanted = "\"hip\" must be an integer from -2147483648 to 2147483647";

Member member_of(std::string_view key) {
    for (unsigned m = 0; m < kMemberCount; ++m) {
        if (key == kMemberKeys[m]) return static_cast<Member>(m);
    }
    return kMemberCount;
}

class CatalogReader {
public:
    explicit CatalogReader(simdjson::padded_string_view text) : text_(text) {}

    std::variant<std::vector<Star>, StarCatalogError> read() {
        if (text_.starts_with("\xEF\xBB\xBF")) return error_at(0, "byte order mark before the array");
        std::size_t first = 0;
        while (first < text_.size() && is_json_whitespace(text_[first])) ++first;
        if (first == text_.size()) return error_at(first, "expected an array, found the end of the text");
        if (text_[first] != '[') return error_at(first, "expected an array");

        ondemand::document document;
        ondemand::array array;
        if (parser_.iterate(text_).get(document) != simdjson::SUCCESS) return fault_before_walk();
        if (document.get_array().get(array) != simdjson::SUCCESS) return fault_before_walk();
        document_ = &document;

        std::vector<Star> stars;
        stars.reserve(star_count_bound(text_));

        for (auto element : array) {
            ondemand::value value;
            if (auto code = element.get(value)) return json_error(code, current_offset());
            Star star{};
            if (auto error = read_star(value, star)) return std::move(*error);
            stars.push_back(std::move(star));
        }

        const char* after = nullptr;
        if (document.current_location().get(after) == simdjson::SUCCESS) {
            return error_at(offset_of(after), "trailing characters after the array");
        }
        return stars;
    }

private:
    std::size_t offset_of(const char* at) const { return static_cast<std::size_t>(at - text_.data()); }
    std::size_t offset_of(std::string_view token) const { return offset_of(token.data()); }

    // Where the reader stands; the end of the text when it has run off it.
    std::size_t current_offset() const {
        const char* at = nullptr;
        if (document_->current_location().get(at) != simdjson::SUCCESS) return text_.size();
        return offset_of(at);
    }

    StarCatalogError error_at(std::size_t offset, std::string_view what) const {
        const std::string_view before = text_.substr(0, offset);
        const std::size_t last_newline = before.rfind('\n');
        const std::string_view line_text = before.substr(last_newline == std::string_view::npos ? 0 : last_newline + 1);
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        // Columns count characters: UTF-8 continuation bytes do not start one.
        const auto column = 1 + std::count_if(line_text.begin(), line_text.end(),
                                              [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        return StarCatalogError{std::string(what) + " at line " + std::to_string(line) + " column " +
                                std::to_string(column)};
    }

    StarCatalogError json_error(simdjson::error_code code, std::size_t offset) const {
        return error_at(offset, std::string("invalid JSON: ") + simdjson::error_message(code));
    }

    // simdjson refused the text before handing out any value.
    StarCatalogError fault_before_walk() const {
        if (auto fault = find_string_or_bracket_fault(text_)) return error_at(fault->offset, fault->what);
        return error_at(text_.size(), "invalid JSON");
    }

    std::optional<StarCatalogError> read_star(ondemand::value& value, Star& star) {
        const std::string_view object_token = value.raw_json_token();
        ondemand::json_type type;
        if (auto code = value.type().get(type)) return json_error(code, offset_of(object_token));
        if (type != ondemand::json_type::object) {
            return error_at(offset_of(object_token),
                            std::string("expected a star object, found ") + json_kind_name(type));
        }
        ondemand::object object;
        if (auto code = value.get_object().get(object)) return json_error(code, offset_of(object_token));

        std::array<bool, kMemberCount> seen{};
        std::vector<std::string> other_keys;
        for (auto result : object) {
            ondemand::field field;
            std::string_view key;
            std::size_t key_offset = 0;
            if (auto error = read_key(std::move(result), field, key, key_offset)) return error;

            const Member member = member_of(key);
            bool duplicate = false;
            if (member != kMemberCount) {
                duplicate = seen[member];
                seen[member] = true;
            } else {
                for (const auto& other : other_keys) duplicate = duplicate || other == key;
                if (!duplicate) other_keys.emplace_back(key);
            }
            if (duplicate) return error_at(key_offset, "duplicate member " + quoted(key));

            ondemand::value member_value = field.value();
            std::optional<StarCatalogError> error;
            switch (member) {
                case kHip: error = read_hip(member_value, star.hip); break;
                case kRaDeg: error = read_number(member_value, kRaDeg, star.ra_deg); break;
                case kDecDeg: error = read_number(member_value, kDecDeg, star.dec_deg); break;
                case kMag: error = read_number(member_value, kMag, star.mag); break;
                case kName: error = read_name(member_value, star.name); break;
                case kMemberCount: error = skip_value(member_value, 0); break;
            }
            if (error) return error;
        }
        for (unsigned m = kHip; m <= kMag; ++m) {
            if (!seen[m]) {
                return error_at(offset_of(object_token),
                                "missing member " + quoted(kMemberKeys[m]) + " in a star object");
            }
        }
        return std::nullopt;
    }

    // The next member of an object and its unescaped key; key_offset is its opening quote.
    std::optional<StarCatalogError> read_key(simdjson::simdjson_result<ondemand::field>&& result,
                                             ondemand::field& field, std::string_view& key, std::size_t& key_offset) {
        if (auto code = std::move(result).get(field)) return json_error(code, current_offset());
        key_offset = offset_of(field.key().raw()) - 1;
        if (auto code = field.unescaped_key().get(key)) return json_error(code, key_offset);
        return std::nullopt;
    }

    // A value whose first letter says null must be the whole literal.
    std::optional<StarCatalogError> check_null(ondemand::value& value, std::string_view token) {
        bool is_null = false;
        if (value.is_null().get(is_null) != simdjson::SUCCESS || !is_null) {
            return error_at(offset_of(token), "invalid literal");
        }
        return std::nullopt;
    }

    // What a member must be, for a value of the wrong kind.
    static std::string wanted(Member member) {
        if (member == kHip) return std::string(kHipWanted);
        return quoted(kMemberKeys[member]) + " must be a number";
    }

    // The text of a number value, checked against the JSON grammar.
    std::optional<StarCatalogError> number_token(ondemand::value& value, Member member, std::string_view& token) {
        token = trim_trailing_whitespace(value.raw_json_token());
        ondemand::json_type type;
        if (auto code = value.type().get(type)) return json_error(code, offset_of(token));
        if (type != ondemand::json_type::number) {
            return error_at(offset_of(token), wanted(member) + ", found " + json_kind_name(type));
        }
        if (!is_json_number(token)) return error_at(offset_of(token), "invalid number");
        return std::nullopt;
    }

    std::optional<StarCatalogError> read_hip(ondemand::value& value, std::int32_t& hip) {
        std::string_view token;
        if (auto error = number_token(value, kHip, token)) return error;
        std::int64_t wide = 0;
        const bool whole = token.find_first_of(".eE") == std::string_view::npos;
        if (!whole || value.get_int64().get(wide) != simdjson::SUCCESS ||
            wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
            return error_at(offset_of(token), wanted(kHip) + ", found " + std::string(token.substr(0, 32)));
        }
        hip = static_cast<std::int32_t>(wide);
        return std::nullopt;
    }

    std::optional<StarCatalogError> read_number(ondemand::value& value, Member member, double& out) {
        std::string_view token;
        if (auto error = number_token(value, member, token)) return error;
        if (value.get_double().get(out) != simdjson::SUCCESS) {
            return error_at(offset_of(token), quoted(kMemberKeys[member]) + " is out of range");
        }
        return std::nullopt;
    }

    std::optional<StarCatalogError> read_name(ondemand::value& value, std::optional<std::string>& name) {
        const std::string_view token = value.raw_json_token();
        ondemand::json_type type;
        if (auto code = value.type().get(type)) return json_error(code, offset_of(token));
        if (type == ondemand::json_type::null) {
            name.reset();
            return check_null(value, token);
        }
        if (type != ondemand::json_type::string) {
            return error_at(offset_of(token),
                            std::string("\"name\" must be a string or null, found ") + json_kind_name(type));
        }
        std::string_view text;
        if (auto code = value.get_string().get(text)) return json_error(code, offset_of(token));
        name.emplace(text);
        return std::nullopt;
    }

    // Checks a member value that is not kept, so that the file is valid JSON throughout.
    std::optional<StarCatalogError> skip_value(ondemand::value& value, int depth) {
        const std::string_view token = value.raw_json_token();
        ondemand::json_type type;
        if (auto code = value.type().get(type)) return json_error(code, offset_of(token));
        if ((type == ondemand::json_type::array || type == ondemand::json_type::object) &&
            depth >= kMaxSkippedNesting) {
            return error_at(offset_of(token), "nesting too deep");
        }
        switch (type) {
            case ondemand::json_type::array: {
                ondemand::array array;
                if (auto code = value.get_array().get(array)) return json_error(code, offset_of(token));
                for (auto element : array) {
                    ondemand::value inner;
                    if (auto code = element.get(inner)) return json_error(code, current_offset());
                    if (auto error = skip_value(inner, depth + 1)) return error;
                }
                return std::nullopt;
            }
            case ondemand::json_type::object: {
                ondemand::object object;
                if (auto code = value.get_object().get(object)) return json_error(code, offset_of(token));
                for (auto result : object) {
                    ondemand::field field;
                    std::string_view key;
                    std::size_t key_offset = 0;
                    if (auto error = read_key(std::move(result), field, key, key_offset)) return error;
                    ondemand::value inner = field.value();
                    if (auto error = skip_value(inner, depth + 1)) return error;
                }
                return std::nullopt;
            }
            case ondemand::json_type::number:
                if (!is_json_number(trim_trailing_whitespace(token))) {
                    return error_at(offset_of(token), "invalid number");
                }
                return std::nullopt;
            case ondemand::json_type::string: {
                std::string_view text;
                if (auto code = value.get_string().get(text)) return json_error(code, offset_of(token));
                return std::nullopt;
            }
            case ondemand::json_type::boolean: {
                bool flag = false;
                if (value.get_bool().get(flag) != simdjson::SUCCESS) {
                    return error_at(offset_of(token), "invalid literal");
                }
                return std::nullopt;
            }
            case ondemand::json_type::null: return check_null(value, token);
        }
        return json_error(simdjson::INCORRECT_TYPE, offset_of(token));
    }

    simdjson::padded_string_view text_;
    ondemand::parser parser_;
    ondemand::document* document_ = nullptr;
};

}  // namespace

std::variant<std::vector<Star>, StarCatalogError> parse_padded_star_catalog(simdjson::padded_string_view json_text) {
    return CatalogReader(json_text).read();
}

std::variant<std::vector<Star>, StarCatalogError> parse_star_catalog(std::string_view json_text) {
    const simdjson::padded_string padded(json_text);
    return parse_padded_star_catalog(padded);
}

}  // namespace ambrelis::kiosk
