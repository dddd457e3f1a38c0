#pragma once
// Downloading the element-set text and reading it into a new list of entries.
//
// The download uses libcurl, loaded by the first attempt (sky/curl_library.hpp; server certificates
// verified; protocols https and http). A file:// source (a kiosk without internet reading a file
// kept current by other means) is read directly, only when it is a regular file, without blocking,
// up to the size limit. The download names this server in its
// User-Agent, asks for a compressed transfer, and, given the validators of the text already held,
// asks whether the text has changed at all (If-None-Match, If-Modified-Since). Redirects are
// followed only while they stay on the source's host: a public source that moves its data elsewhere
// wants a person to look at the address. The blocking transfer and the parse run on the runtime's
// download thread, never on an I/O thread.
//
// The text may be three-line element sets or OMM records as CSV or JSON, whatever the address or
// the content type says: the form is told by the text itself (element_set_text.hpp).
//
// A text that ends inside a set (a transfer cut off without a Content-Length) is a failure: its
// shorter list must not replace a good one.
//
// Every attempt ends in one of three ways: a new text and its sets, "not modified" (304: keep the
// list held), or a failure of one of the kinds below, which the refresh loop paces differently.
// Sets that the parser rejects are logged ("skipping TLE") and left out; they do not fail the
// attempt as long as one set is valid.

#include <utility>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "sky/element_set_text.hpp"
#include "sky/tle_entry.hpp"
#include "sync/run_on_pool.hpp"

namespace ambrelis::kiosk {

struct FetchLimits {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(120)};  // whole transfer, redirects included
    std::size_t max_body_bytes = 16 * 1024 * 1024;
};

// What the source said of the text it sent, to ask next time whether it has changed.
struct Validators {
    std::string etag;           // the ETag header as sent, quotes included; empty: none
    std::string last_modified;  // the Last-Modified header as sent; empty: none

    bool empty() const { return etag.empty() && last_modified.empty(); }
    friend bool operator==(const Validators&, const Validators&) = default;
};

struct FetchRequest {
    std::string url;
    Validators validators;   // of the text held; empty: ask for the whole text
    std::string user_agent;  // empty: libcurl's default (none)
    FetchLimits limits;
};

enum class FailureKind {
    no_answer,  // no HTTP answer at all: name, connection, TLS, time limit, transfer cut, unreadable file
    refused,    // an HTTP answer outside 2xx (or a redirect off the source's host)
    unusable,   // a 2xx answer whose body cannot serve (no valid set, over the size limit)
};

struct FetchFailure {
    FetchFailure() = default;
    FetchFailure(std::string message_, FailureKind kind_ = FailureKind::no_answer, int http_status_ = 0,
                 std::optional<std::chrono::seconds> retry_after_ = std::nullopt)
        : message(std::move(message_)), kind(kind_), http_status(http_status_), retry_after(retry_after_) {}

    std::string message;
    FailureKind kind = FailureKind::no_answer;
    int http_status = 0;                           // of a refusal; 0 otherwise
    std::optional<std::chrono::seconds> retry_after;  // a refusal's Retry-After, when it had one
};

// A successful download: the text as received, the form it was read in, the sets read from it,
// and its validators.
struct FetchedTles {
    TleList entries;
    std::string text;
    Validators validators;
    ElementSetFormat format = ElementSetFormat::tle;
};

// 304: the text held is still the source's text. Validators the answer carried (may be empty).
struct NotModified {
    Validators validators;
};

using FetchResult = std::variant<FetchedTles, NotModified, FetchFailure>;

// Downloads and parses one attempt on `downloads`; completes on the caller's executor.
boost::asio::awaitable<FetchResult> fetch_tles(PoolExecutor downloads, FetchRequest request);

// Makes a transfer under way, and every later one, fail at once (the process is stopping).
void cancel_downloads();

// What a transfer brought, before its body is parsed.
struct Transfer {
    long http_status = 0;  // 0 for file:// sources, which have no status
    std::string body;
    Validators validators;
    std::optional<std::chrono::seconds> retry_after;
};

// The blocking transfer, nothing logged: the answer of any status, or a failure without one
// (kind no_answer, or unusable when the body passed the size limit).
std::variant<Transfer, FetchFailure> transfer_tle_text(const FetchRequest& request);

// "host:port" of an http(s) address with the scheme's default port filled in; nothing for an address
// that is not http(s) or cannot be read. Two addresses on one origin host give the same text.
std::optional<std::string> http_host_of(const std::string& url);

}  // namespace ambrelis::kiosk
