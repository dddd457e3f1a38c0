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
#include "http/response.hpp"
#include "sky/compute_sky.hpp"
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

// The work done for the matched satellite on the compute pool, at the instant the wall clock read:
// a JSON document, or nothing when it failed. A throw counts as a failure. A long computation asks
// `cancelled` between its steps and gives up once it is true (its result is then discarded).
using SatelliteWork = std::function<std::optional<std::string>(
    const TleEntry& satellite, std::chrono::system_clock::time_point now, const core::CancelCheck& cancelled)>;

// 200 with the work's JSON document; 404 {"error":"'<name>' not found"} when `match` finds
// nothing; 500 (text) when the clock reads before 1970 or with `failure_text` when the work fails;
// 503 with Retry-After and {"error":…} when the lane's slots are all taken, or when the client
// closed its connection before the work ended (it is then dropped, or abandoned at its next step).
// Nothing is logged.
boost::asio::awaitable<http::Response> answer_for_satellite(TleCatalog tles, std::string name, SatelliteMatcher match,
                                                            ComputeLane lane, WallClock now, SatelliteWork work,
                                                            std::string failure_text);

}  // namespace ambrelis::kiosk::api
