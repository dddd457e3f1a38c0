#pragma once
// GET /api/v1/tle: the element sets the server holds, as the three-line text it received them in,
// so that one kiosk can be the download source of the others. Last-Modified is when the text was
// received and the ETag follows its bytes; a client that already has them gets 304. Until a list
// is held (downloaded or read from the cache file): 503 with an empty body.

#include "api/app_state.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::api {

http::Response get_tle_text(const AppState& state, const http::RequestInfo& request);

}  // namespace ambrelis::kiosk::api
