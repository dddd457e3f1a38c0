/*
 * Compares the client's validators with the current ones, entity tags before dates. The date is
 * reached only when the request has no If-None-Match field at all, so a tag that fails to match
 * cannot be overruled by a matching date.
 */
#include "http/conditional_get.hpp"

#include "http/http_date.hpp"

namespace ambrelis::kiosk::http {
namespace {

bool is_list_blank(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

bool if_none_match_holds(std::string_view if_none_match, std::string_view etag) {
    std::size_t i = 0;
    const auto skip_blanks = [&] {
        while (i < if_none_match.size() && is_list_blank(if_none_match[i])) ++i;
    };
    skip_blanks();
    if (i < if_none_match.size() && if_none_match[i] == '*') return true;
    while (i < if_none_match.size()) {
        // Only the list's weak mark is dropped; `etag` is compared as given, so it must come
        // without one.
        if (if_none_match.substr(i, 2) == "W/") i += 2;
        if (i >= if_none_match.size() || if_none_match[i] != '"') return false;  // not a list of tags
        // Searching for the closing quote, not for a comma, keeps a tag such as "a,b" whole.
        const std::size_t close = if_none_match.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        if (if_none_match.substr(i, close + 1 - i) == etag) return true;
        i = close + 1;
        skip_blanks();
    }
    return false;
}

bool is_not_modified(const Request& request, std::string_view etag, std::int64_t last_modified_unix_s,
                     std::int64_t now_unix_s) {
    const auto tags = request.equal_range(bhttp::field::if_none_match);
    if (tags.first != tags.second) {
        for (auto it = tags.first; it != tags.second; ++it) {
            if (if_none_match_holds(it->value(), etag)) return true;
        }
        return false;
    }
    const auto since_field = request.find(bhttp::field::if_modified_since);
    if (since_field == request.end()) return false;
    const auto since = parse_http_date(since_field->value());
    // Equal seconds count as unmodified: with both times at 1000 and now at 1005 this holds, but a
    // client date of 1010 fails as a future one.
    return since && last_modified_unix_s <= *since && *since <= now_unix_s;
}

}  // namespace ambrelis::kiosk::http
