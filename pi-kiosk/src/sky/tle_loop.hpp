#pragma once
// The background task that keeps the satellite catalogue current.
//
// With a cache file it first puts the cached list in place ("TLE cache loaded" with its age).
// Then it downloads at once, and again after every pause. A successful download ("TLEs
// refreshed" with the count) replaces the catalogue's list whole under the write lock and is
// written to the cache file; a failed one ("TLE fetch failed" with the error) leaves the previous
// list in place. After a success the pause is the refresh period; after a failure it is 1 minute,
// doubling with every further failure in a row, never longer than the refresh period (or one hour
// with a period of 0), so that a kiosk that starts before its network is up gets its satellites
// within minutes. Two attempts are never less than one minute apart: public sources ban clients
// that ask more often.

#include <utility>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "sky/tle_catalog.hpp"
#include "sky/tle_fetch.hpp"
#include "sky/tle_source_status.hpp"

namespace ambrelis::kiosk {

// Starts the loop as a detached task on `executor` and returns at once; downloads and the cache's
// file work run on `downloads`. Without `cache_file` nothing is read or written. With `status`, every
// attempt, the next one's time and each list put in place are recorded there.
void spawn_tle_loop(boost::asio::any_io_executor executor, PoolExecutor downloads, std::string url, TleCatalog tles,
                    std::uint64_t refresh_hours, std::optional<std::filesystem::path> cache_file = std::nullopt,
                    TleSourceStatusPtr status = nullptr);

// The pause before the next attempt. consecutive_failures is 0 after a successful attempt, else
// the number of failed attempts in a row (1 after the first failure). Never under one minute;
// periods too long for the timer are capped at about a century.
std::chrono::seconds next_tle_attempt_delay(std::uint64_t refresh_hours, std::uint32_t consecutive_failures);

// The loop itself with its effects replaceable, so tests can script downloads and observe the
// pauses without waiting. `restore` and `store` may be empty (no cache). Never returns unless an
// effect throws.
struct RestoredTles {
    TleList entries;
    std::string text;
    std::chrono::system_clock::time_point received;  // when the cached text was written
};
struct TleLoopEffects {
    std::function<boost::asio::awaitable<FetchResult>(std::string url)> fetch;
    std::function<boost::asio::awaitable<void>(std::chrono::seconds delay)> pause;
    // The cached list, read once before the first download; nothing when there is none to use.
    std::function<boost::asio::awaitable<std::optional<RestoredTles>>()> restore;
    // Keeps the text of a successful download for the next start.
    std::function<boost::asio::awaitable<void>(std::string text)> store;
};
boost::asio::awaitable<void> run_tle_loop(std::string url, TleCatalog tles, std::uint64_t refresh_hours,
                                          TleLoopEffects effects, TleSourceStatusPtr status = nullptr);

}  // namespace ambrelis::kiosk
