#pragma once
// Whether a GET or HEAD may be answered 304 Not Modified: the validators of the client's copy
// (If-None-Match, If-Modified-Since) against those of the current representation.

#include <cstdint>
#include <string_view>

#include "http/request.hpp"

namespace ambrelis::kiosk::http {

// Whether an If-None-Match value ("*", or a comma-separated list of entity tags, each quoted and
// perhaps marked weak with "W/") holds `etag` (a quoted tag) by the weak comparison: the quoted
// parts are equal, weakness ignored.
bool if_none_match_holds(std::string_view if_none_match, std::string_view etag);

// If-None-Match decides when the request has one (every such field counts); otherwise
// If-Modified-Since does: not modified when the representation is not newer than that date and
// the date is not in the future (`now_unix_s`). An unreadable date is ignored.
bool is_not_modified(const Request& request, std::string_view etag, std::int64_t last_modified_unix_s,
                     std::int64_t now_unix_s);

}  // namespace ambrelis::kiosk::http
