/*
 * Fetches an element-set text over HTTP or from a local file and turns it into parsed sets, a
 * not-modified answer or a failure. The coroutine fetch_tles hands the blocking work to a pool:
 * download_and_parse calls transfer_tle_text, which obtains libcurl and runs the request, then
 * judges the status and parses the body. Skipped sets are logged only once the coroutine has the
 * result back. Failures travel as values in variants at each step. Transfers share one flag here,
 * downloads_cancelled, which ends them early.
 */
#include "sky/tle_fetch.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "files/regular_file.hpp"
#include "log/log.hpp"
#include "sky/curl_library.hpp"
#include "sky/element_set_completeness.hpp"
#include "sky/url_credentials.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;

// Redirects followed within the source's host before the attempt counts as refused.
constexpr int kMaxRedirects = 10;

// Set by cancel_downloads and cleared nowhere, so HTTP transfers started afterwards abort too.
// Relaxed order is enough because the flag publishes no other data.
std::atomic<bool> downloads_cancelled{false};

// libcurl's progress callback: a non-zero answer ends the transfer.
int abort_when_cancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return downloads_cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// Keeps text.size() <= limit, so the subtraction in append_body cannot wrap. The limit must be set
// before the transfer starts: at its default of 0 the first byte is refused.
struct Body {
    std::string text;
    std::size_t limit = 0;
    bool over_limit = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    // Compares with the room left, not with a sum that could overflow: at limit 100 with 90 bytes
    // held, a chunk of 10 fits and one of 11 ends the transfer. The bytes arrive already decoded,
    // so a small compressed answer that unpacks past the limit is stopped as well.
    if (bytes > body->limit - body->text.size()) {
        body->over_limit = true;
        return 0;  // makes curl stop with a write error
    }
    body->text.append(data, bytes);
    return bytes;
}

// Owners of libcurl's objects, released through the loaded library.
struct CurlDeleter {
    const CurlLibrary* curl;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct SlistDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
struct UrlDeleter {
    const CurlLibrary* curl;
    void operator()(CURLU* url) const { curl->url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// The parts of an address that libcurl's parser hands out (freed with curl_free).
class UrlParts {
public:
    // A failed allocation or parse only leaves ok_ false; get() then answers nothing, so callers
    // need no separate check.
    UrlParts(const CurlLibrary& curl, const std::string& url, unsigned int flags)
        : curl_(curl), parsed_(curl.url(), UrlDeleter{&curl}) {
        ok_ = parsed_ && curl.url_set(parsed_.get(), CURLUPART_URL, url.c_str(), flags) == CURLUE_OK;
    }
    // The destructor frees the raw pointers in parts_, so a copy would free them twice.
    UrlParts(const UrlParts&) = delete;
    UrlParts& operator=(const UrlParts&) = delete;
    ~UrlParts() {
        for (char* part : parts_) curl_.free(part);
    }

    bool parsed() const { return ok_; }

    // The part, or nothing when the address has none (or it cannot be read).
    std::optional<std::string_view> get(CURLUPart which, unsigned int flags = 0) {
        char* part = nullptr;
        if (!ok_ || curl_.url_get(parsed_.get(), which, &part, flags) != CURLUE_OK || part == nullptr) return std::nullopt;
        // The view returned points into this string, which lives as long as the UrlParts. Callers
        // copy what they keep into a std::string before returning.
        parts_.push_back(part);
        return std::string_view(part);
    }

private:
    const CurlLibrary& curl_;
    ParsedUrl parsed_;
    bool ok_ = false;
    std::vector<char*> parts_;
};

// The value of a response header of the last request, or empty.
std::string header_value(const CurlLibrary& curl, CURL* handle, const char* name) {
    curl_header* header = nullptr;
    // Index 0 takes the first header of that name, and -1 the last request made on the handle. The
    // value is copied on return because libcurl owns the header.
    if (curl.easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) return {};
    return header->value;
}

// With both validators empty the list stays null, which libcurl takes as no extra headers. libcurl
// does not copy the list it is given, so the caller holds the owner until the transfers are over.
std::unique_ptr<curl_slist, SlistDeleter> conditional_headers(const CurlLibrary& curl, const Validators& validators) {
    curl_slist* list = nullptr;
    if (!validators.etag.empty()) list = curl.slist_append(list, ("If-None-Match: " + validators.etag).c_str());
    if (!validators.last_modified.empty()) {
        list = curl.slist_append(list, ("If-Modified-Since: " + validators.last_modified).c_str());
    }
    return std::unique_ptr<curl_slist, SlistDeleter>(list, SlistDeleter{&curl});
}

// 304 is left out on purpose: it answers the conditional headers and has to reach
// download_and_parse, which turns it into NotModified.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The local path of a file:// address (on this host: no host, or "localhost"), percent-decoded.
std::optional<std::string> local_file_path(const CurlLibrary& curl, const std::string& url) {
    // The flag lets the parser accept a scheme this libcurl cannot transfer, since the file is
    // read without it. A path of /data/my%20sets.txt comes back as "/data/my sets.txt". An address
    // that does not parse has no scheme and so compares unequal to "file".
    UrlParts parts(curl, url, CURLU_NON_SUPPORT_SCHEME);
    if (parts.get(CURLUPART_SCHEME) != "file") return std::nullopt;
    const std::optional<std::string_view> path = parts.get(CURLUPART_PATH, CURLU_URLDECODE);
    if (!path) return std::nullopt;
    const std::optional<std::string_view> host = parts.get(CURLUPART_HOST);
    if (host && !host->empty() && *host != "localhost") return std::nullopt;
    return std::string(*path);
}

// Yields a key for comparing sources, not an address to connect to. Host a gives "a:web" for http
// on port 80 and for https on port 443, but "a:8080" on port 8080. CURLU_DEFAULT_PORT supplies the
// port when the address names none.
std::optional<std::string> http_host_of(const CurlLibrary& curl, const std::string& url) {
    UrlParts parts(curl, url, 0);
    const std::optional<std::string_view> scheme = parts.get(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const std::optional<std::string_view> host = parts.get(CURLUPART_HOST);
    const std::optional<std::string_view> port = parts.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || !port) return std::nullopt;
    // http and https of one host are one source: an upgrade to https is the same server.
    const std::string_view port_text = (*port == "80" || *port == "443") ? "web" : *port;
    return std::string(*host) + ":" + std::string(port_text);
}

// A file source, read like the cache: without blocking on what is not a regular file, up to the limit.
std::variant<Transfer, FetchFailure> read_file_source(const std::string& path, const FetchLimits& limits) {
    auto content = read_regular_file(path, limits.max_body_bytes);
    if (auto* error = std::get_if<RegularFileError>(&content)) {
        // A file over the limit was found but cannot be used; any other error counts as no answer
        // from the source.
        return FetchFailure{path + ": " + error->message,
                            error->too_large ? FailureKind::unusable : FailureKind::no_answer};
    }
    Transfer transfer;
    transfer.body = std::move(std::get<std::string>(content));
    return transfer;
}

std::variant<Transfer, FetchFailure> transfer_with(const CurlLibrary& curl, const FetchRequest& request) {
    // A file source returns before any option is set, so validators, timeouts and cancellation
    // play no part in it.
    if (const std::optional<std::string> path = local_file_path(curl, request.url)) {
        return read_file_source(*path, request.limits);
    }
    std::unique_ptr<CURL, CurlDeleter> easy(curl.easy_init(), CurlDeleter{&curl});
    if (!easy) return FetchFailure{"could not create the download client"};
    const auto headers = conditional_headers(curl, request.validators);
    Body body;
    body.limit = request.limits.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    // The options' argument types are the ones libcurl reads (long, curl_off_t, pointers): the calls
    // go through a function pointer, past the type checks of curl.h's macros.
    const auto set = curl.easy_setopt;
    set(handle, CURLOPT_PROTOCOLS_STR, "https,http");  // file sources are read above
    set(handle, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, within the source's host
    set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect_timeout.count()));
    set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.max_body_bytes));
    set(handle, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM tricks in a threaded process
    set(handle, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
    if (!request.user_agent.empty()) set(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    set(handle, CURLOPT_HTTPHEADER, headers.get());
    set(handle, CURLOPT_WRITEFUNCTION, &append_body);
    set(handle, CURLOPT_WRITEDATA, static_cast<void*>(&body));
    set(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(error_text));
    set(handle, CURLOPT_XFERINFOFUNCTION, &abort_when_cancelled);
    set(handle, CURLOPT_NOPROGRESS, 0L);

    // Taken from the configured address rather than the latest hop, so every redirect in a chain
    // is held to the original source.
    const std::optional<std::string> source_host = http_host_of(curl, request.url);
    // One deadline covers the whole chain: with 30 s in total and 12 s spent on the first hop, the
    // second gets 18 s. The floor of 1 ms below matters because libcurl reads a timeout of 0 as no
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + request.limits.total_timeout;
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        set(handle, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
        set(handle, CURLOPT_URL, url.c_str());
        // Drops the body of a redirect answer, which would otherwise precede the real text and use
        // up its limit.
        body.text.clear();
        error_text[0] = '\0';
        const CURLcode code = curl.easy_perform(handle);
        // Tested before the general error, because a refusal by append_body shows up in code only
        // as a write error. CURLE_FILESIZE_EXCEEDED covers the limit libcurl enforces itself.
        if (body.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
            return FetchFailure{fmt::format("the download exceeded the limit of {} bytes", request.limits.max_body_bytes),
                                FailureKind::unusable};
        }
        if (code != CURLE_OK) return FetchFailure{error_text[0] != '\0' ? error_text : curl.easy_strerror(code)};
        Transfer transfer;
        curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.http_status);
        if (is_redirect(transfer.http_status)) {
            char* location = nullptr;
            curl.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
            // Copied because the string belongs to the handle, which the next hop reuses.
            const std::string target = location != nullptr ? location : "";
            // Request 11 is the last one possible: redirects runs from 0, and at 10 a further
            // redirect is refused. source_host is tested first because two empty optionals would
            // compare equal, letting an unreadable target pass.
            if (!target.empty() && redirects < kMaxRedirects && source_host && http_host_of(curl, target) == source_host) {
                url = target;
                continue;
            }
            return FetchFailure{fmt::format("HTTP status {}{}", transfer.http_status,
                                            target.empty() ? "" : " (moved to " + url_without_credentials(target) + ")"),
                                FailureKind::refused, static_cast<int>(transfer.http_status)};
        }
        // Read for every status that is not a redirect, errors included: a 304 can bring new
        // validators, and a refusal can say when to retry.
        if (transfer.http_status != 0) {
            transfer.validators = {header_value(curl, handle, "ETag"), header_value(curl, handle, "Last-Modified")};
            curl_off_t retry_after_s = 0;
            // libcurl reports 0 when the header is absent, so retry_after is set only for a
            // positive wait.
            if (curl.easy_getinfo(handle, CURLINFO_RETRY_AFTER, &retry_after_s) == CURLE_OK && retry_after_s > 0) {
                transfer.retry_after = std::chrono::seconds(retry_after_s);
            }
        }
        transfer.body = std::move(body.text);
        return transfer;
    }
}

}  // namespace

std::optional<std::string> http_host_of(const std::string& url) {
    const auto curl = curl_library();
    if (const auto* loaded = std::get_if<const CurlLibrary*>(&curl)) return http_host_of(**loaded, url);
    return std::nullopt;
}

// Even a file source needs the library to load, since libcurl's parser takes the address apart.
std::variant<Transfer, FetchFailure> transfer_tle_text(const FetchRequest& request) {
    const auto curl = curl_library();
    if (const auto* error = std::get_if<std::string>(&curl)) return FetchFailure{*error};
    return transfer_with(*std::get<const CurlLibrary*>(curl), request);
}

// A running transfer notices at its next progress callback, not at once, and then ends as a
// FetchFailure.
void cancel_downloads() { downloads_cancelled.store(true, std::memory_order_relaxed); }

namespace {

// The blocking part of an attempt: the transfer and the parse, nothing logged.
struct Downloaded {
    // text and validators below are filled only when this holds ParsedElementSets; NotModified
    // carries its own validators.
    std::variant<ParsedElementSets, NotModified, FetchFailure> outcome;
    std::string text;
    Validators validators;
};

Downloaded download_and_parse(const FetchRequest& request) {
    auto transferred = transfer_tle_text(request);
    if (auto* failure = std::get_if<FetchFailure>(&transferred)) return {std::move(*failure), {}, {}};
    Transfer& transfer = std::get<Transfer>(transferred);
    // Has to precede the range test, which would report 304 as a refusal.
    if (transfer.http_status == 304) return {NotModified{std::move(transfer.validators)}, {}, {}};
    if (transfer.http_status != 0 && (transfer.http_status < 200 || transfer.http_status > 299)) {
        return {FetchFailure{fmt::format("HTTP status {}", transfer.http_status), FailureKind::refused,
                             static_cast<int>(transfer.http_status), transfer.retry_after},
                {},
                {}};
    }
    ParsedElementSets parsed = parse_element_set_text(transfer.body);
    // A result without entries passes through, so that fetch_tles can still log why sets were
    // skipped. A text cut short is rejected whole here, whereas read_tle_cache keeps its sets and
    // notes the damage.
    if (!parsed.entries.empty()) {
        if (const std::optional<std::string> cut = cut_short(transfer.body, parsed.format)) {
            return {FetchFailure{"the text is cut short: " + *cut, FailureKind::unusable}, {}, {}};
        }
    }
    return {std::move(parsed), std::move(transfer.body), std::move(transfer.validators)};
}

// Not a coroutine: GCC 12 mishandles a capturing lambda built inside a co_await expression.
boost::asio::awaitable<Downloaded> download_on_pool(PoolExecutor downloads, FetchRequest request) {
    // The lambda owns the request, so the pool thread does not depend on the caller's copy. Being
    // noexcept, it ends the process if anything throws inside.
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
    // Checked after the loop, so the log names each skipped set even when none is left.
    if (parsed.entries.empty()) {
        co_return FetchFailure{"the download held no valid element set", FailureKind::unusable};
    }
    // The text goes along unchanged, beside the validators that came with it, the pairing
    // write_tle_cache records by digest.
    co_return FetchedTles{std::move(parsed.entries), std::move(downloaded.text), std::move(downloaded.validators),
                          parsed.format};
}

}  // namespace ambrelis::kiosk
