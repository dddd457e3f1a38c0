#pragma once
// GET /api/v1/passes/:name: the passes of the first catalogue satellite whose name contains the
// requested one, letter case ignored, over the coming days. The prediction runs on the compute
// pool, the catalogue's lock held only to copy the entry (see satellite_lookup.hpp).

#include <utility>

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "ambrelis/core/observer.hpp"
#include "api/passes_query.hpp"
#include "api/satellite_lookup.hpp"
#include "api/app_state.hpp"
#include "sync/run_on_pool.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "sky/compute_sky.hpp"
#include "sky/tle_catalog.hpp"

namespace ambrelis::kiosk::api {

// Reads the request's query (400 when it cannot be read) and answers with answer_passes.
boost::asio::awaitable<http::Response> get_passes(const AppState& state, ComputeLane lane,
                                                  const http::RequestInfo& request);

// 200 with the passes document, 404 {"error":"'<name>' not found"}, 500 (text) when the clock
// reads before 1970, or the 503 answers of answer_for_satellite. Nothing is logged.
boost::asio::awaitable<http::Response> answer_passes(SatelliteRequest request, PassQuery query);

}  // namespace ambrelis::kiosk::api
