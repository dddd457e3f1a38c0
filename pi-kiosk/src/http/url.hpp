#pragma once
// Pieces of a request target: path and query, percent-decoding and query-string pairs.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ambrelis::kiosk::http {

struct Target {
    std::string_view path;   // always starts with "/" for origin-form targets
    std::string_view query;  // text after the first "?", without it; empty when there is none
    bool has_query = false;  // a "?" was present (even with nothing after it)
};

// Splits a request target. An absolute-form target ("http://host/p?q") yields its path and query.
Target split_target(std::string_view target);

// Decodes %XX escapes. A "%" not followed by two hex digits is kept as it is.
std::string percent_decode(std::string_view text);

// Decodes an application/x-www-form-urlencoded query: pairs split on "&", key and value on the
// first "=", "+" read as a space, then percent-decoding. Empty pieces ("a=1&&b=2") are skipped;
// a piece without "=" has an empty value. Pairs keep their order, repeated keys included.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
QueryPairs decode_query(std::string_view query);

}  // namespace ambrelis::kiosk::http
