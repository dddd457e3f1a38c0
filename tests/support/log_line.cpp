/*
 * Splits a log line into timestamp, level, target, message and fields, and looks up single field
 * values. The message has no end mark of its own, so both the split and the lookup rely on the
 * same test for a name followed by '='. The lookup first parses the whole line, then walks its
 * fields from left to right.
 */
#include "support/log_line.hpp"

#include <cctype>
#include <cstdlib>

namespace ambrelis::e2e {
namespace {

// The cast matters because the character functions are undefined for negative values, which bytes
// above 127 have where char is signed.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Length of a field name at text[at] followed by '=', or 0.
std::size_t field_name_length(std::string_view text, std::size_t at) {
    if (at >= text.size() || !is_name_start(text[at])) return 0;
    std::size_t end = at + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    // The '=' is required but not counted: "lat=33.749" gives 3, while "observer" gives 0.
    return end < text.size() && text[end] == '=' ? end - at : 0;
}

// Reads a field value starting at text[at]; advances at past it.
std::string read_value(std::string_view text, std::size_t& at) {
    std::string value;
    if (at < text.size() && text[at] == '"') {
        ++at;
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (c == '\\' && at < text.size()) {
                const char escaped = text[at++];
                switch (escaped) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'u': {  // \u{hex}
                        const std::size_t close = text.find('}', at);
                        if (at < text.size() && text[at] == '{' && close != std::string_view::npos) {
                            c = static_cast<char>(
                                std::strtol(std::string(text.substr(at + 1, close - at - 1)).c_str(), nullptr, 16));
                            at = close + 1;
                        } else {
                            // Without the braces the backslash is dropped and the 'u' stands for
                            // itself; what follows is read as ordinary text.
                            c = 'u';
                        }
                        break;
                    }
                    default: c = escaped;
                }
            }
            value.push_back(c);
        }
        // If the text ended before a closing quote, this leaves at one past the end, which
        // log_field's bounds checks treat as finished.
        ++at;  // closing quote
    } else {
        while (at < text.size() && text[at] != ' ') value.push_back(text[at++]);
    }
    return value;
}

}  // namespace

std::optional<LogLine> parse_log_line(std::string_view line) {
    LogLine parsed;
    const std::size_t ts_end = line.find(' ');
    if (ts_end == std::string_view::npos) return std::nullopt;
    parsed.timestamp = std::string(line.substr(0, ts_end));
    std::size_t at = ts_end;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t level_end = line.find(' ', at);
    if (level_end == std::string_view::npos) return std::nullopt;
    parsed.level = std::string(line.substr(at, level_end - at));
    at = level_end + 1;
    // Searching for colon and space, not a colon alone, keeps a target such as "a::b" whole.
    const std::size_t target_end = line.find(": ", at);
    if (target_end == std::string_view::npos) return std::nullopt;
    parsed.target = std::string(line.substr(at, target_end - at));
    const std::string_view rest = line.substr(target_end + 2);
    // The message ends where the first " name=" begins.
    std::size_t message_end = rest.size();
    // In "observer name=..." the space at 8 is followed by a name of length 4, so the message is
    // the first 8 characters and the fields start at 9. Message text that itself contains " word="
    // is cut there.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == ' ' && field_name_length(rest, i + 1) > 0) {
            message_end = i;
            break;
        }
    }
    parsed.message = std::string(rest.substr(0, message_end));
    parsed.fields = message_end < rest.size() ? std::string(rest.substr(message_end + 1)) : std::string();
    return parsed;
}

std::optional<std::string> log_field(std::string_view line, std::string_view name) {
    const auto parsed = parse_log_line(line);
    if (!parsed) return std::nullopt;
    const std::string_view fields = parsed->fields;
    std::size_t at = 0;
    // Values are read in full even when the name differs, so text like "lat=" inside a quoted
    // value is not taken for a field. When a name occurs twice, the first value is returned.
    while (at < fields.size()) {
        const std::size_t length = field_name_length(fields, at);
        if (length == 0) return std::nullopt;
        const std::string_view field = fields.substr(at, length);
        at += length + 1;
        std::string value = read_value(fields, at);
        if (field == name) return value;
        while (at < fields.size() && fields[at] == ' ') ++at;
    }
    return std::nullopt;
}

}  // namespace ambrelis::e2e
