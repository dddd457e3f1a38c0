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

#include "http/response.hpp"
#include "sky/compute_sky.hpp"
#include "sky/tle_catalog.hpp"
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

// The work done for the matched satellite on the compute pool, at the instant the wall clock read:
// a JSON document, or nothing when it failed. A throw counts as a failure.
using SatelliteWork =
    std::function<std::optional<std::string>(const TleEntry& satellite, std::chrono::system_clock::time_point now)>;

// 200 with the work's JSON document; 404 {"error":"'<name>' not found"} when `match` finds
// nothing; 500 (text) when the clock reads before 1970 or with `failure_text` when the work fails.
// Nothing is logged.
boost::asio::awaitable<http::Response> answer_for_satellite(TleCatalog tles, std::string name, SatelliteMatcher match,
                                                            PoolExecutor compute, WallClock now, SatelliteWork work,
                                                            std::string failure_text);

}  // namespace ambrelis::kiosk::api
