#pragma once
// GET /api/v1/almanac?date=YYYY-MM-DD: the almanac of a local date in the observer's time zone
// (today there by default). Computed on the compute pool, within its job slots, once per date:
// the last few dates' documents are kept (api/almanac_cache.hpp).

#include <utility>

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "ambrelis/core/observer.hpp"
#include "api/almanac_cache.hpp"
#include "api/almanac_query.hpp"
#include "api/app_state.hpp"
#include "api/satellite_lookup.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "sky/compute_sky.hpp"
#include "zone/zone_rules.hpp"

namespace ambrelis::kiosk::api {

// 400 {"error":"Failed to deserialize query string: …"} for a query that cannot be read, else
// answer_almanac.
boost::asio::awaitable<http::Response> get_almanac(const AppState& state, ComputeLane lane,
                                                   const http::RequestInfo& request);

// A request for one almanac: for whom, in which time zone, where the documents already made are
// kept, the date asked for, where the computation runs and the clock that tells today's date.
struct AlmanacRequest {
    core::Observer observer;
    std::shared_ptr<const zone::ZoneRules> zone;
    std::shared_ptr<AlmanacCache> cache;
    AlmanacQuery query;
    ComputeLane lane;
    WallClock now = &std::chrono::system_clock::now;
};

// 200 with the document of the query's date (today in the request's zone at `now` without one); 503
// as answer_for_satellite when the lane's slots are all taken or the client has gone; 500 when the
// computation fails.
boost::asio::awaitable<http::Response> answer_almanac(AlmanacRequest request);

}  // namespace ambrelis::kiosk::api
