#include "sky/url_credentials.hpp"

#include <algorithm>
#include <array>

namespace ambrelis::kiosk {
namespace {

constexpr std::string_view kHidden = "***";

// The query parameters of the public element-set source, whose values say what is asked for and
// nothing about who asks.
constexpr std::array<std::string_view, 6> kPublicParameters{"GROUP", "FORMAT", "CATNR", "NAME", "INTDES", "SPECIAL"};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
        return upper(x) == upper(y);
    });
}

bool is_public_parameter(std::string_view name) {
    return std::any_of(kPublicParameters.begin(), kPublicParameters.end(),
                       [name](std::string_view known) { return equal_ignoring_ascii_case(name, known); });
}

// Appends one "name=value" item of a query with its value hidden unless it is public.
void append_query_item(std::string& shown, std::string_view item) {
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) {
        if (!item.empty()) shown += kHidden;
        return;
    }
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    shown += name;
    shown += '=';
    if (value.empty() || is_public_parameter(name)) {
        shown += value;
    } else {
        shown += kHidden;
    }
}

void append_query(std::string& shown, std::string_view query) {
    for (std::size_t start = 0;;) {
        const auto end = query.find('&', start);
        append_query_item(shown, query.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return;
        shown += '&';
        start = end + 1;
    }
}

// The address up to its query: the user information of the authority removed.
std::string without_user_information(std::string_view address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return std::string(address);
    const std::size_t authority_start = scheme_end + 3;
    std::size_t authority_end = address.find('/', authority_start);
    if (authority_end == std::string_view::npos) authority_end = address.size();
    // The last "@" of the authority ends the user information (a password may hold an "@").
    const auto at = address.substr(authority_start, authority_end - authority_start).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    std::string shown(address.substr(0, authority_start));
    shown += address.substr(authority_start + at + 1);
    return shown;
}

}  // namespace

std::string url_without_credentials(std::string_view url) {
    const auto fragment = url.find('#');
    const std::string_view before_fragment = url.substr(0, fragment);
    const auto question = before_fragment.find('?');
    std::string shown = without_user_information(before_fragment.substr(0, question));
    if (question != std::string_view::npos) {
        shown += '?';
        append_query(shown, before_fragment.substr(question + 1));
    }
    if (fragment != std::string_view::npos) {
        shown += '#';
        shown += kHidden;
    }
    return shown;
}

}  // namespace ambrelis::kiosk
