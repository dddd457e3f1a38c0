#pragma once
// GET /api/v1/passes/:name: the passes of the first catalogue satellite whose name contains the
// requested one, letter case ignored, over the coming days.
//
// The matched entry is copied under the catalogue's read lock and the lock released at once; the
// prediction then runs on the compute pool. So a long prediction holds neither an I/O thread nor
// the catalogue (a refresh can swap the list meanwhile; the answer is for the copied entry).

#include <utility>

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "ambrelis/core/observer.hpp"
#include "api/passes_query.hpp"
#include "api/app_state.hpp"
#include "sync/run_on_pool.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "sky/compute_sky.hpp"
#include "sky/tle_catalog.hpp"

namespace ambrelis::kiosk::api {

// Answer when the wall clock reads before 1970 and no start instant exists.
inline constexpr const char* kClockBefore1970Text = "system clock reads before 1970";

// The first entry whose name, lower-cased by the full Unicode mapping, contains the lower-cased
// `requested_name`; a copy of it, or nothing.
std::optional<TleEntry> find_satellite(const TleList& satellites, std::string_view requested_name);

// Reads the request's query (400 when it cannot be read) and answers with answer_passes.
boost::asio::awaitable<http::Response> get_passes(const AppState& state, PoolExecutor compute,
                                                  const http::RequestInfo& request);

// 200 with the passes document, 404 {"error":"'<name>' not found"}, or 500 (text) when the clock
// reads before 1970. Nothing is logged.
boost::asio::awaitable<http::Response> answer_passes(TleCatalog tles, core::Observer observer, std::string name,
                                                     PassQuery query, PoolExecutor compute,
                                                     WallClock now = &std::chrono::system_clock::now,
                                                     std::shared_ptr<ApiMetrics> metrics = nullptr);

}  // namespace ambrelis::kiosk::api
