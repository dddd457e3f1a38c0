#pragma once
// The background task that keeps the satellite catalogue current.
//
// With a cache file it first puts the cached list in place ("TLE cache loaded" with its age).
// Then it downloads at once, and again after every pause (see tle_pacing.hpp for how long). A
// successful download ("TLEs refreshed" with the count) replaces the catalogue's list whole under
// the write lock and is written to the cache file with the source's validators; an answer that the
// text held is still current ("TLEs not modified") keeps the list; a failed attempt ("TLE fetch
// failed" with the error) leaves the previous list in place. After three refusals in a row the
// loop logs "TLE downloads stopped" once and ends; the list held stays.

#include <utility>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "sky/tle_catalog.hpp"
#include "sky/tle_fetch.hpp"
#include "sky/tle_pacing.hpp"
#include "sky/tle_source_status.hpp"

namespace ambrelis::kiosk {

struct TleLoopConfig {
    std::string url;
    TlePacing pacing;
    std::string user_agent;  // sent with every download
    // Where the last good text and its validators are kept across restarts; none: nothing kept.
    std::optional<std::filesystem::path> cache_file;
};

// The loop as it is started: where it runs, its settings, and what it keeps current.
struct TleLoopTask {
    boost::asio::any_io_executor executor;  // the loop itself
    PoolExecutor downloads;                 // downloads and the cache's file work
    TleLoopConfig config;
    TleCatalog tles;
    // Where every attempt, the next one's time and each list put in place are recorded; none: nowhere.
    TleSourceStatusPtr status = nullptr;
};

// Starts the loop as a detached task on task.executor and returns at once.
void spawn_tle_loop(TleLoopTask task);

// The loop itself with its effects replaceable, so tests can script downloads and observe the
// pauses without waiting. `restore` and `store` may be empty (no cache). Returns only when the
// source has refused too often, or when an effect throws.
struct RestoredTles {
    TleList entries;
    std::string text;
    std::chrono::system_clock::time_point received;  // when the cached text was written
    Validators validators;                           // of that text, when known
    ElementSetFormat format = ElementSetFormat::tle;
};
struct TleLoopEffects {
    // One attempt; `validators` are those of the list held (empty: ask for the whole text).
    std::function<boost::asio::awaitable<FetchResult>(std::string url, Validators validators)> fetch;
    std::function<boost::asio::awaitable<void>(std::chrono::seconds delay)> pause;
    // The cached list, read once before the first download; nothing when there is none to use.
    std::function<boost::asio::awaitable<std::optional<RestoredTles>>()> restore;
    // Keeps the text of a successful download and its validators for the next start.
    std::function<boost::asio::awaitable<void>(std::string text, Validators validators)> store;
};
boost::asio::awaitable<void> run_tle_loop(std::string url, TlePacing pacing, TleCatalog tles, TleLoopEffects effects,
                                          TleSourceStatusPtr status = nullptr);

}  // namespace ambrelis::kiosk
