#pragma once
// GET /api/v1/satellites/:name (where the satellite is now) and GET /api/v1/satellites/:name/passes
// (its passes in detail). The satellite is the first catalogue entry whose name contains the
// request, letter case ignored, or whose catalogue number it is (names repeat). The position, the
// shadow test and the prediction run on the compute pool, the catalogue's lock held only to copy
// the entry (see satellite_lookup.hpp).

#include <utility>

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ambrelis/core/observer.hpp"
#include "api/app_state.hpp"
#include "api/passes_query.hpp"
#include "api/satellite_document.hpp"
#include "api/satellite_lookup.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "sky/compute_sky.hpp"
#include "sky/tle_catalog.hpp"
#include "sync/run_on_pool.hpp"

namespace ambrelis::kiosk::api {

// Where the satellite is at `now` as the observer sees it; no position when the propagation fails.
// Apparent positions: propagated from the element set's full-precision epoch, the altitude refracted.
SatelliteNow satellite_now(const TleEntry& satellite, const core::Observer& observer,
                           std::chrono::system_clock::time_point now, const Positions& positions = {});

boost::asio::awaitable<http::Response> get_satellite(const AppState& state, ComputeLane lane,
                                                     const http::RequestInfo& request);

// 200 with the satellite document, or the answers of answer_for_satellite.
boost::asio::awaitable<http::Response> answer_satellite(SatelliteRequest request);

// Reads the request's query (400 {"error":"Failed to deserialize query string: ..."} when it cannot
// be read) and answers with answer_satellite_passes.
boost::asio::awaitable<http::Response> get_satellite_passes(const AppState& state, ComputeLane lane,
                                                            const http::RequestInfo& request);

// 200 with the detailed passes (only the visible ones when the query asks for them), or the
// answers of answer_for_satellite. The window and minimum altitude follow the passes endpoint.
boost::asio::awaitable<http::Response> answer_satellite_passes(SatelliteRequest request, SatellitePassQuery query);

}  // namespace ambrelis::kiosk::api
