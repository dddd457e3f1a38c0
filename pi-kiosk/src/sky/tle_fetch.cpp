#include "sky/tle_fetch.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "log/log.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;

// curl's global state (with it the TLS library's), set up at the first download and released at exit,
// after main has returned: the runtime, and with it the download thread, has ended by then.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::atexit(curl_global_cleanup);
    });
}

std::atomic<bool> downloads_cancelled{false};

// libcurl's progress callback: a non-zero answer ends the transfer.
int abort_when_cancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return downloads_cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

struct Body {
    std::string text;
    std::size_t limit = 0;
    bool over_limit = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    if (bytes > body->limit - body->text.size()) {
        body->over_limit = true;
        return 0;  // makes curl stop with a write error
    }
    body->text.append(data, bytes);
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The body of a successful transfer, or why there is none.
std::variant<std::string, FetchFailure> download_text(const std::string& url, const FetchLimits& limits) {
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return FetchFailure{"could not create the download client"};
    Body body;
    body.limit = limits.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http,file");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM tricks in a threaded process
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abort_when_cancelled);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(handle);
    if (body.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        return FetchFailure{fmt::format("the download exceeded the limit of {} bytes", limits.max_body_bytes)};
    }
    if (code != CURLE_OK) return FetchFailure{error_text[0] != '\0' ? error_text : curl_easy_strerror(code)};
    long status = 0;  // stays 0 for file:// sources, which have no status
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 0 && (status < 200 || status > 299)) return FetchFailure{fmt::format("HTTP status {}", status)};
    return std::move(body.text);
}

}  // namespace

void cancel_downloads() { downloads_cancelled.store(true, std::memory_order_relaxed); }

std::variant<DownloadedTles, FetchFailure> download_and_parse_tles(const std::string& url, const FetchLimits& limits) {
    auto downloaded = download_text(url, limits);
    if (auto* failure = std::get_if<FetchFailure>(&downloaded)) return std::move(*failure);
    auto& text = std::get<std::string>(downloaded);
    ParsedTles parsed = parse_tle_text(text);
    return DownloadedTles{std::move(parsed), std::move(text)};
}

namespace {

// Not a coroutine: GCC 12 mishandles a capturing lambda built inside a co_await expression.
boost::asio::awaitable<std::variant<DownloadedTles, FetchFailure>> download_on_pool(PoolExecutor downloads,
                                                                                    std::string url,
                                                                                    FetchLimits limits) {
    return run_on_pool(downloads, [url = std::move(url), limits]() { return download_and_parse_tles(url, limits); });
}

}  // namespace

boost::asio::awaitable<FetchResult> fetch_tles(PoolExecutor downloads, std::string url, FetchLimits limits) {
    auto outcome = co_await download_on_pool(downloads, std::move(url), limits);
    if (auto* failure = std::get_if<FetchFailure>(&outcome)) co_return std::move(*failure);
    auto& downloaded = std::get<DownloadedTles>(outcome);
    for (const auto& skipped : downloaded.parsed.skipped) {
        log::warn("skipping TLE", {{"name", skipped.name}, {"error", skipped.error}});
    }
    if (downloaded.parsed.entries.empty()) co_return FetchFailure{"the download held no valid element set"};
    co_return FetchedTles{std::move(downloaded.parsed.entries), std::move(downloaded.text)};
}

}  // namespace ambrelis::kiosk
