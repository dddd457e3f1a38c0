/*
 * Splits request targets into path and query and decodes percent escapes. Splitting only slices,
 * so the resulting views point into the caller's text and are still encoded. Decoding builds new
 * strings in one shared pass, whose flag decides whether "+" becomes a space.
 */
#include "http/url.hpp"

namespace ambrelis::kiosk::http {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_decoded(std::string& out, std::string_view text, bool plus_is_space) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Needs two characters after "%". An escape that fails here or below emits only the "%"
        // and goes on with the next character, so "%%41" gives "%A".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // Only a literal "+" becomes a space; "%2B" was decoded above and stays a plus.
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
}

}  // namespace

Target split_target(std::string_view target) {
    if (!target.empty() && target.front() != '/') {
        // absolute-form: drop "scheme://authority"
        if (auto scheme = target.find("://"); scheme != std::string_view::npos) {
            auto path_start = target.find_first_of("/?", scheme + 3);
            target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
        }
    }
    Target result;
    if (auto q = target.find('?'); q != std::string_view::npos) {
        result.path = target.substr(0, q);
        result.query = target.substr(q + 1);
        result.has_query = true;
    } else {
        result.path = target;
    }
    if (result.path.empty()) result.path = "/";
    return result;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_decoded(out, text, false);
    return out;
}

QueryPairs decode_query(std::string_view query) {
    QueryPairs pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        // Splitting comes before decoding, so "%26" and "%3D" stay data inside a key or value.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        std::string key, value;
        append_decoded(key, piece.substr(0, eq), true);
        if (eq != std::string_view::npos) append_decoded(value, piece.substr(eq + 1), true);
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return pairs;
}

}  // namespace ambrelis::kiosk::http
