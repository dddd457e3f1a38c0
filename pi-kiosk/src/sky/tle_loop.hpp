#pragma once
// The background task that keeps the satellite catalogue current.
//
// It downloads at once, then again after every pause. A successful download ("TLEs refreshed"
// with the count) replaces the catalogue's list whole under the write lock; a failed one ("TLE
// fetch failed" with the error) leaves the previous list in place. After a success the pause is
// the refresh period; after a failure it is 1 minute, doubling with every further failure in a
// row, never longer than the refresh period, so that a kiosk that starts before its network is
// up gets its satellites within minutes. A refresh period of 0 hours means no pause at all.

#include <utility>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "sky/tle_catalog.hpp"
#include "sky/tle_fetch.hpp"

namespace ambrelis::kiosk {

// Starts the loop as a detached task on `executor` and returns at once; downloads run on `downloads`.
void spawn_tle_loop(boost::asio::any_io_executor executor, PoolExecutor downloads, std::string url, TleCatalog tles,
                    std::uint64_t refresh_hours);

// The pause before the next attempt. consecutive_failures is 0 after a successful attempt, else
// the number of failed attempts in a row (1 after the first failure). Periods too long for the
// timer are capped at about a century.
std::chrono::seconds next_tle_attempt_delay(std::uint64_t refresh_hours, std::uint32_t consecutive_failures);

// The loop itself with its two effects replaceable, so tests can script downloads and observe
// the pauses without waiting. Never returns unless `fetch` or `pause` throws.
struct TleLoopEffects {
    std::function<boost::asio::awaitable<FetchResult>(std::string url)> fetch;
    std::function<boost::asio::awaitable<void>(std::chrono::seconds delay)> pause;
};
boost::asio::awaitable<void> run_tle_loop(std::string url, TleCatalog tles, std::uint64_t refresh_hours,
                                          TleLoopEffects effects);

}  // namespace ambrelis::kiosk
