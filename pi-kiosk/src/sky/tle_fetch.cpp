#include "sky/tle_fetch.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "files/regular_file.hpp"
#include "log/log.hpp"
#include "sky/element_set_completeness.hpp"
#include "sky/url_credentials.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;

// Redirects followed within the source's host before the attempt counts as refused.
constexpr int kMaxRedirects = 10;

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
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The value of a response header of the last request, or empty.
std::string header_value(CURL* handle, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) return {};
    return header->value;
}

std::unique_ptr<curl_slist, SlistDeleter> conditional_headers(const Validators& validators) {
    curl_slist* list = nullptr;
    if (!validators.etag.empty()) list = curl_slist_append(list, ("If-None-Match: " + validators.etag).c_str());
    if (!validators.last_modified.empty()) {
        list = curl_slist_append(list, ("If-Modified-Since: " + validators.last_modified).c_str());
    }
    return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The local path of a file:// address (on this host: no host, or "localhost"), percent-decoded.
std::optional<std::string> local_file_path(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    std::optional<std::string> local;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "file" &&
        curl_url_get(parsed.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK) {
        const CURLUcode has_host = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
        const bool on_this_host = has_host != CURLUE_OK || host == nullptr || std::string_view(host).empty() ||
                                  std::string_view(host) == "localhost";
        if (on_this_host) local = std::string(path);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
    return local;
}

// A file source, read like the cache: without blocking on what is not a regular file, up to the limit.
std::variant<Transfer, FetchFailure> read_file_source(const std::string& path, const FetchLimits& limits) {
    auto content = read_regular_file(path, limits.max_body_bytes);
    if (auto* error = std::get_if<RegularFileError>(&content)) {
        return FetchFailure{path + ": " + error->message,
                            error->too_large ? FailureKind::unusable : FailureKind::no_answer};
    }
    Transfer transfer;
    transfer.body = std::move(std::get<std::string>(content));
    return transfer;
}

}  // namespace

std::optional<std::string> http_host_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    std::optional<std::string> origin;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
        (std::string_view(scheme) == "http" || std::string_view(scheme) == "https")) {
        // http and https of one host are one source: an upgrade to https is the same server.
        std::string port_text = port;
        if (port_text == "80" || port_text == "443") port_text = "web";
        origin = std::string(host) + ":" + port_text;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    return origin;
}

std::variant<Transfer, FetchFailure> transfer_tle_text(const FetchRequest& request) {
    init_curl_once();
    if (const std::optional<std::string> path = local_file_path(request.url)) return read_file_source(*path, request.limits);
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return FetchFailure{"could not create the download client"};
    const auto headers = conditional_headers(request.validators);
    Body body;
    body.limit = request.limits.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");  // file sources are read above
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, within the source's host
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM tricks in a threaded process
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
    if (!request.user_agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abort_when_cancelled);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const std::optional<std::string> source_host = http_host_of(request.url);
    const auto deadline = std::chrono::steady_clock::now() + request.limits.total_timeout;
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        body.text.clear();
        error_text[0] = '\0';
        const CURLcode code = curl_easy_perform(handle);
        if (body.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
            return FetchFailure{fmt::format("the download exceeded the limit of {} bytes", request.limits.max_body_bytes),
                                FailureKind::unusable};
        }
        if (code != CURLE_OK) return FetchFailure{error_text[0] != '\0' ? error_text : curl_easy_strerror(code)};
        Transfer transfer;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.http_status);
        if (is_redirect(transfer.http_status)) {
            char* location = nullptr;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
            const std::string target = location != nullptr ? location : "";
            if (!target.empty() && redirects < kMaxRedirects && source_host && http_host_of(target) == source_host) {
                url = target;
                continue;
            }
            return FetchFailure{fmt::format("HTTP status {}{}", transfer.http_status,
                                            target.empty() ? "" : " (moved to " + url_without_credentials(target) + ")"),
                                FailureKind::refused, static_cast<int>(transfer.http_status)};
        }
        if (transfer.http_status != 0) {
            transfer.validators = {header_value(handle, "ETag"), header_value(handle, "Last-Modified")};
            curl_off_t retry_after_s = 0;
            if (curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &retry_after_s) == CURLE_OK && retry_after_s > 0) {
                transfer.retry_after = std::chrono::seconds(retry_after_s);
            }
        }
        transfer.body = std::move(body.text);
        return transfer;
    }
}

void cancel_downloads() { downloads_cancelled.store(true, std::memory_order_relaxed); }

namespace {

// The blocking part of an attempt: the transfer and the parse, nothing logged.
struct Downloaded {
    std::variant<ParsedElementSets, NotModified, FetchFailure> outcome;
    std::string text;
    Validators validators;
};

Downloaded download_and_parse(const FetchRequest& request) {
    auto transferred = transfer_tle_text(request);
    if (auto* failure = std::get_if<FetchFailure>(&transferred)) return {std::move(*failure), {}, {}};
    Transfer& transfer = std::get<Transfer>(transferred);
    if (transfer.http_status == 304) return {NotModified{std::move(transfer.validators)}, {}, {}};
    if (transfer.http_status != 0 && (transfer.http_status < 200 || transfer.http_status > 299)) {
        return {FetchFailure{fmt::format("HTTP status {}", transfer.http_status), FailureKind::refused,
                             static_cast<int>(transfer.http_status), transfer.retry_after},
                {},
                {}};
    }
    ParsedElementSets parsed = parse_element_set_text(transfer.body);
    if (!parsed.entries.empty()) {
        if (const std::optional<std::string> cut = cut_short(transfer.body, parsed.format)) {
            return {FetchFailure{"the text is cut short: " + *cut, FailureKind::unusable}, {}, {}};
        }
    }
    return {std::move(parsed), std::move(transfer.body), std::move(transfer.validators)};
}

// Not a coroutine: GCC 12 mishandles a capturing lambda built inside a co_await expression.
boost::asio::awaitable<Downloaded> download_on_pool(PoolExecutor downloads, FetchRequest request) {
    return run_on_pool(downloads, [request = std::move(request)]() noexcept { return download_and_parse(request); });
}

}  // namespace

boost::asio::awaitable<FetchResult> fetch_tles(PoolExecutor downloads, FetchRequest request) {
    Downloaded downloaded = co_await download_on_pool(downloads, std::move(request));
    if (auto* failure = std::get_if<FetchFailure>(&downloaded.outcome)) co_return std::move(*failure);
    if (auto* not_modified = std::get_if<NotModified>(&downloaded.outcome)) co_return std::move(*not_modified);
    auto& parsed = std::get<ParsedElementSets>(downloaded.outcome);
    for (const auto& skipped : parsed.skipped) {
        log::warn("skipping TLE", {{"name", skipped.name}, {"error", skipped.error}});
    }
    if (parsed.entries.empty()) {
        co_return FetchFailure{"the download held no valid element set", FailureKind::unusable};
    }
    co_return FetchedTles{std::move(parsed.entries), std::move(downloaded.text), std::move(downloaded.validators),
                          parsed.format};
}

}  // namespace ambrelis::kiosk
