#pragma once
// Downloading the element-set text and reading it into a new list of entries.
//
// The download uses libcurl (server certificates verified, redirects followed; protocols
// https, http and file, so that a kiosk without internet can read a local file or a mirror). The
// blocking transfer and the parse run on the runtime's download thread, never on an I/O thread. An
// attempt fails, and the caller keeps its previous list, when the transfer fails, when it exceeds
// one of the limits, when an HTTP server answers with a status outside 2xx, or when the text
// holds no valid element set. Sets that the parser rejects are logged ("skipping TLE") and left
// out; they do not fail the attempt as long as one set is valid.

#include <utility>

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "sky/tle_entry.hpp"
#include "sky/tle_text.hpp"
#include "sync/run_on_pool.hpp"

namespace ambrelis::kiosk {

struct FetchLimits {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(120)};  // whole transfer, redirects included
    std::size_t max_body_bytes = 16 * 1024 * 1024;
};

struct FetchFailure {
    std::string message;
};

// A successful download: the text as received and the sets read from it.
struct FetchedTles {
    TleList entries;
    std::string text;
};

using FetchResult = std::variant<FetchedTles, FetchFailure>;

// Downloads and parses one attempt on `downloads`; completes on the caller's executor.
boost::asio::awaitable<FetchResult> fetch_tles(PoolExecutor downloads, std::string url, FetchLimits limits = {});

// The text and what it held, before the caller logs the skipped sets.
struct DownloadedTles {
    ParsedTles parsed;
    std::string text;
};

// Makes a transfer under way, and every later one, fail at once (the process is stopping).
void cancel_downloads();

// The blocking part of an attempt: the transfer and the parse, nothing logged.
std::variant<DownloadedTles, FetchFailure> download_and_parse_tles(const std::string& url, const FetchLimits& limits);

}  // namespace ambrelis::kiosk
