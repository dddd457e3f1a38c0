#pragma once
// GET /api/v1/sky (and /api/v1/sky/celestials, /api/v1/sky/satellites, which answer the same):
// the latest published snapshot, members sorted by key at every depth.

#include "api/app_state.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::api {

// 503 with an empty body and no content type before the first snapshot; afterwards 200 with the
// bytes rendered when the snapshot was published, shared with every other request (no copy).
http::Response get_sky(const AppState& state);

}  // namespace ambrelis::kiosk::api
