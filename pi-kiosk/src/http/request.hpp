#pragma once
// What a handler is given about the request it answers.

#include <utility>

#include <functional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>

namespace ambrelis::kiosk::http {

namespace bhttp = boost::beast::http;

using Request = bhttp::request<bhttp::string_body>;

// Cheap to copy: views into the request that the connection keeps alive until the response has
// been sent, plus the decoded path parameter. A stream producer must not keep these views.
struct RequestInfo {
    const Request* request = nullptr;  // the head; the body is never kept (no route reads one)
    bhttp::verb method = bhttp::verb::get;
    std::string_view target;  // as received
    std::string_view path;    // target without the query, still percent-encoded
    std::string_view query;   // after "?", still encoded; empty when absent
    bool has_query = false;
    std::string path_param;  // percent-decoded ":param" segment of the matched route; empty otherwise
    // True once the client has closed (or reset) its connection, so that work for it can be dropped.
    // Callable from any thread while the request is being answered, and cheap (one system call).
    // Empty when no connection is behind the request (tests).
    std::function<bool()> client_gone;
};

}  // namespace ambrelis::kiosk::http
