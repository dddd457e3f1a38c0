#include "sky/tle_fetch.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include "log/log.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;

// curl's global state (with it the TLS library's), set up at the first download and released at exit.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::atexit(curl_global_cleanup);
    });
}

// Downloads are rare and never overlap in the server, so one thread serves them all. curl is set up
// before the pool exists, so at exit the pool's thread has ended before curl's state is released.
asio::thread_pool& download_pool() {
    init_curl_once();
    static asio::thread_pool pool(1);
    return pool;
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

// Runs the blocking part on the download thread and completes the handler on its own executor.
struct DownloadInitiation {
    template <class Handler>
    void operator()(Handler handler, std::string url, FetchLimits limits) const {
        auto caller = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(download_pool(), [handler = std::move(handler), caller, url = std::move(url), limits]() mutable {
            auto outcome = download_and_parse_tles(url, limits);
            asio::post(caller, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                std::move(handler)(std::move(outcome));
            });
        });
    }
};

}  // namespace

std::variant<ParsedTles, FetchFailure> download_and_parse_tles(const std::string& url, const FetchLimits& limits) {
    auto downloaded = download_text(url, limits);
    if (auto* failure = std::get_if<FetchFailure>(&downloaded)) return std::move(*failure);
    return parse_tle_text(std::get<std::string>(downloaded));
}

boost::asio::awaitable<FetchResult> fetch_tles(std::string url, FetchLimits limits) {
    auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                 void(std::variant<ParsedTles, FetchFailure>)>(
        DownloadInitiation{}, asio::use_awaitable, std::move(url), limits);
    if (auto* failure = std::get_if<FetchFailure>(&outcome)) co_return std::move(*failure);
    auto& parsed = std::get<ParsedTles>(outcome);
    for (const auto& skipped : parsed.skipped) log::warn("skipping TLE", {{"name", skipped.name}, {"error", skipped.error}});
    if (parsed.entries.empty()) co_return FetchFailure{"the download held no valid element set"};
    co_return std::move(parsed.entries);
}

}  // namespace ambrelis::kiosk
