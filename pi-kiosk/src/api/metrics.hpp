#pragma once
// GET /metrics: the server's figures for a Prometheus scraper. Reads only copies and atomic
// counters (the snapshot pointer, the element-set loop's record under its short mutex); never the
// catalogue's lock.

#include "api/app_state.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::api {

http::Response get_metrics(const AppState& state);

}  // namespace ambrelis::kiosk::api
