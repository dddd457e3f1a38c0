#pragma once
// Finding the satellite a request names, and the answer built for it on the compute pool: the
// matched entry is copied under the catalogue's read lock and the lock released at once; the
// work then runs on the compute pool. So a long computation holds neither an I/O thread nor the
// catalogue (a refresh can swap the list meanwhile; the answer is for the copied entry).

#include <utility>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "ambrelis/core/cancel.hpp"
#include "ambrelis/core/observer.hpp"
#include "api/api_metrics.hpp"
#include "api/app_state.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "sky/compute_sky.hpp"
#include "sky/positions.hpp"
#include "sky/tle_catalog.hpp"
#include "sync/job_slots.hpp"
#include "sync/run_on_pool.hpp"

namespace ambrelis::kiosk::api {

// Answer when the wall clock reads before 1970 and no start instant exists.
inline constexpr const char* kClockBefore1970Text = "system clock reads before 1970";

// The first entry whose name, lower-cased by the full Unicode mapping, contains the lower-cased
// `requested_name`; a copy of it, or nothing.
std::optional<TleEntry> find_satellite(const TleList& satellites, std::string_view requested_name);

// The first entry whose name contains the request as find_satellite matches it, or whose catalogue
// number is the request written in decimal digits (leading zeros allowed); a copy of it, or nothing.
std::optional<TleEntry> find_satellite_or_number(const TleList& satellites, std::string_view requested);

using SatelliteMatcher = std::optional<TleEntry> (*)(const TleList& satellites, std::string_view requested);

// Where the work for one request runs: the pool, the bound on the jobs admitted there (none:
// unbounded), and whether the client that asked is still there (empty: it always is).
struct ComputeLane {
    // A bare pool: unbounded, and the client is never asked after.
    ComputeLane(PoolExecutor pool_executor) : pool(pool_executor) {}
    ComputeLane(PoolExecutor pool_executor, std::shared_ptr<JobSlots> job_slots, core::CancelCheck gone)
        : pool(pool_executor), slots(std::move(job_slots)), client_gone(std::move(gone)) {}

    PoolExecutor pool;
    std::shared_ptr<JobSlots> slots;
    core::CancelCheck client_gone;
};

// Seconds a client is told to wait (Retry-After) when every slot of the lane is taken.
inline constexpr int kBusyRetryAfterS = 5;

// 503 with Retry-After and {"error":"too many computations waiting; try again later"}.
http::Response busy_response();

// A request about one named satellite, as the satellite endpoints take it: the catalogue searched
// and the name as the client wrote it; for whom and how the answer is worked out; where the work
// runs and the clock it reads.
struct SatelliteRequest {
    TleCatalog tles;
    std::string name;
    core::Observer observer;
    // Geometric (the default) or apparent positions.
    Positions positions = {};
    // Where each prediction's time is counted; none: not counted.
    std::shared_ptr<ApiMetrics> metrics = nullptr;
    ComputeLane lane;
    WallClock now = &std::chrono::system_clock::now;
};

// The request a satellite endpoint takes from the route: the name in the request's path, the rest
// from `state`.
SatelliteRequest satellite_request(const AppState& state, ComputeLane lane, const http::RequestInfo& request);

// The work done for the matched satellite on the compute pool, at the instant the wall clock read:
// a JSON document, or nothing when it failed. A throw counts as a failure. A long computation asks
// `cancelled` between its steps and gives up once it is true (its result is then discarded).
using SatelliteWork = std::function<std::optional<std::string>(
    const TleEntry& satellite, std::chrono::system_clock::time_point now, const core::CancelCheck& cancelled)>;

// What an endpoint does for the satellite a request names. The work carries what it needs of the
// request (observer, positions, metrics): answer_for_satellite reads only the catalogue, the name,
// the lane and the clock.
struct SatelliteJob {
    SatelliteMatcher match;
    SatelliteWork work;
    std::string failure_text;  // the 500 answer's text when the work fails
};

// 200 with the work's JSON document; 404 {"error":"'<name>' not found"} when `job.match` finds
// nothing; 500 (text) when the clock reads before 1970 or with `job.failure_text` when the work
// fails; 503 with Retry-After and {"error":…} when the lane's slots are all taken, or when the client
// closed its connection before the work ended (it is then dropped, or abandoned at its next step).
// Nothing is logged.
boost::asio::awaitable<http::Response> answer_for_satellite(SatelliteRequest request, SatelliteJob job);

}  // namespace ambrelis::kiosk::api
