#pragma once
// GET /api/v1/status: version, observer, the snapshot's age and the element sets' freshness.
// Reads only copies (the snapshot pointer, the loop's record under its short mutex); never the
// catalogue's lock.

#include "api/app_state.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::api {

http::Response get_status(const AppState& state);

}  // namespace ambrelis::kiosk::api
