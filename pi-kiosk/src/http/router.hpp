#pragma once
// Path router: exact paths made of literal segments and at most one ":param" segment, a literal
// segment taking precedence over a parameter; prefix nesting; a GET/HEAD-only fallback.
//
//   GET route, known path  -> handler (HEAD too: same handler, the connection drops the body)
//   known path, other verb -> 405 with "allow" listing the path's methods ("GET,HEAD", "POST")
//   unmatched path         -> fallback for GET/HEAD, 405 "allow: GET,HEAD" for other methods,
//                             or 404 with an empty body when there is no fallback

#include <utility>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/request_counters.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::http {

using Handler = std::function<asio::awaitable<Response>(RequestInfo)>;

// An awaitable that completes at once with `response`.
asio::awaitable<Response> ready(Response response);

// A handler that answers at once (most routes): called in place, without a coroutine of its own.
using ImmediateHandler = std::function<Response(const RequestInfo&)>;

// Turns a callable into a Handler. A callable returning Response is answered at once; one returning
// asio::awaitable<Response> is awaited. A coroutine handler must be a named function taking its
// parameters by value; bind state with a non-coroutine lambda that calls it.
template <class F>
Handler make_handler(F f) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, RequestInfo>, Response>) {
        return [f = std::move(f)](RequestInfo request) { return ready(f(std::move(request))); };
    } else {
        return Handler(std::move(f));
    }
}

// What the router found for a request: the response itself, or the awaitable that produces it.
using Answer = std::variant<Response, asio::awaitable<Response>>;

// The router's standard 400 answers, plain text.
Response path_param_rejection(std::string_view param_name);         // parameter not valid UTF-8
Response query_rejection(std::string_view reader_message);          // "Failed to deserialize query string: ..."
std::string query_rejection_text(std::string_view reader_message);  // that text, for other answers

class Router {
public:
    Router();
    ~Router();
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;

    // `path` like "/v1/health" or "/v1/passes/:name". Registering the same method and path twice
    // replaces the handler.
    Router& route(bhttp::verb method, std::string_view path, Handler handler);
    Router& route(bhttp::verb method, std::string_view path, ImmediateHandler handler);
    // A callable returning Response is registered as an ImmediateHandler, one returning
    // asio::awaitable<Response> as a Handler.
    template <class F>
    Router& get(std::string_view path, F f) {
        return route(bhttp::verb::get, path, as_route_handler(std::move(f)));
    }
    template <class F>
    Router& post(std::string_view path, F f) {
        return route(bhttp::verb::post, path, as_route_handler(std::move(f)));
    }

    // Adds every route of `inner` below `prefix` ("/api"); the inner fallback is not used.
    Router& nest(std::string_view prefix, Router inner);

    // Answers GET and HEAD requests that match no route.
    Router& fallback(Handler handler);
    // From now on, every route registered (nested ones included) and the fallback count their
    // responses in `counters`, by route path and status class: the route's own answers (400 for a
    // path parameter that is not UTF-8, 405) on its path, the fallback's on kFallbackRoute, and the
    // 404 of a router without fallback on kUnmatchedRoute.
    Router& count_requests(std::shared_ptr<RequestCounters> counters);

    // Finds the answer for a request: an immediate handler's response (or the router's own), or
    // the awaitable of a Handler. The router must outlive the awaitable.
    Answer answer(RequestInfo request) const;
    // The same as an awaitable in every case.
    asio::awaitable<Response> handle(RequestInfo request) const;

private:
    struct Node;
    // One of the two is set.
    struct RouteHandler {
        ImmediateHandler now;
        Handler later;
    };
    struct RouteSpec {
        bhttp::verb method;
        std::string path;
        RouteHandler handler;
    };

    template <class F>
    static auto as_route_handler(F f) {
        if constexpr (std::is_same_v<std::invoke_result_t<F&, const RequestInfo&>, Response>) {
            return ImmediateHandler(std::move(f));
        } else {
            return Handler(std::move(f));
        }
    }
    Router& add_route(bhttp::verb method, std::string_view path, RouteHandler handler);

    std::unique_ptr<Node> root_;
    std::vector<RouteSpec> routes_;  // kept for nest()
    Handler fallback_;
    std::shared_ptr<RequestCounters> counters_;
    std::shared_ptr<RouteRequestCount> fallback_requests_;
    std::shared_ptr<RouteRequestCount> unmatched_requests_;
};

}  // namespace ambrelis::kiosk::http
