/*
 * Matches a request path against a tree of segments and picks the answer. Registration goes
 * through `add_route`, which grows the tree, records the verb and keeps a copy of the route so
 * that `nest` can replay it under a prefix. `answer` walks the tree, then calls an immediate
 * handler on the spot, returns a handler's awaitable, or builds the 400, 404 or 405 itself;
 * `handle` turns that result into an awaitable. Counter rows are looked up while registering, so
 * `count_requests` has to come before the routes and the fallback it should cover.
 */
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "http/url.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk::http {

// One position in the tree, reached by one path segment. A node with no `methods` is only a step
// towards longer paths and does not match by itself. The path "/" is the root's child with an
// empty segment, not the root.
struct Router::Node {
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> literals;
    std::unique_ptr<Node> param;
    std::string name;  // for a parameter node: the parameter's name
    std::vector<std::pair<bhttp::verb, RouteHandler>> methods;
    std::string allow;                            // "GET,HEAD", "POST", ...
    std::shared_ptr<RouteRequestCount> requests;  // when the router counts requests

    Node* literal_child(std::string_view segment) const {
        for (const auto& [text, child] : literals) {
            if (text == segment) return child.get();
        }
        return nullptr;
    }
};

namespace {

// Calls `visit(segment)` for each "/"-separated segment after the leading "/"; "/" has one empty
// segment and a trailing "/" adds one, so "/a" and "/a/" differ.
template <class Visit>
bool for_each_segment(std::string_view path, Visit visit) {
    if (path.empty() || path.front() != '/') return false;
    path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        if (!visit(path.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

// Taking the response by value keeps it in the coroutine's own frame until it is awaited.
asio::awaitable<Response> ready(Response response) { co_return response; }

Response path_param_rejection(std::string_view param_name) {
    std::string body = "Invalid URL: path parameter `";
    body.append(param_name);
    body += "` is not valid UTF-8 once percent-decoded";
    return Response::text(Status::bad_request, std::move(body));
}

std::string query_rejection_text(std::string_view reader_message) {
    std::string text = "Failed to deserialize query string: ";
    text.append(reader_message);
    return text;
}

Response query_rejection(std::string_view reader_message) {
    return Response::text(Status::bad_request, query_rejection_text(reader_message));
}

namespace {

// The row and the handler belong to the router, which outlives the requests it answers: a request
// copies neither (a reference count of the row, shared by every connection thread, would be).
asio::awaitable<Response> count_response(const Handler* inner, RouteRequestCount* row, RequestInfo request) {
    Response response = co_await (*inner)(std::move(request));
    // A handler that throws never gets here, so its request is not counted.
    row->count(response.status);
    co_return response;
}

// An answer the router gives itself, counted in `row` when there is one.
Response counted(RouteRequestCount* row, Response response) {
    if (row) row->count(response.status);
    return response;
}

}  // namespace

// These are defined here, where Node is complete, because `std::unique_ptr<Node>` needs the full
// type to destroy it.
Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::count_requests(std::shared_ptr<RequestCounters> counters) {
    counters_ = std::move(counters);
    // Null `counters` clears the unmatched row and leaves later registrations uncounted, while
    // routes already added keep their rows.
    unmatched_requests_ = counters_ ? counters_->row(kUnmatchedRoute) : nullptr;
    return *this;
}

Router& Router::route(bhttp::verb method, std::string_view path, Handler handler) {
    return add_route(method, path, RouteHandler{nullptr, std::move(handler)});
}

Router& Router::route(bhttp::verb method, std::string_view path, ImmediateHandler handler) {
    return add_route(method, path, RouteHandler{std::move(handler), nullptr});
}

Router& Router::add_route(bhttp::verb method, std::string_view path, RouteHandler handler) {
    Node* node = root_.get();
    const bool well_formed = for_each_segment(path, [&](std::string_view segment) {
        if (!segment.empty() && segment.front() == ':') {
            if (!node->param) {
                node->param = std::make_unique<Node>();
                node->param->name = std::string(segment.substr(1));
            } else if (node->param->name != segment.substr(1)) {
                return false;  // two names for one parameter position
            }
            node = node->param.get();
            return true;
        }
        Node* child = node->literal_child(segment);
        if (!child) {
            node->literals.emplace_back(std::string(segment), std::make_unique<Node>());
            child = node->literals.back().second.get();
        }
        node = child;
        return true;
    });
    // Reached for a path without a leading "/" or for a clash such as "/a/:id" after "/a/:name".
    if (!well_formed) throw std::invalid_argument("bad route path: " + std::string(path));
    // The row is named after the pattern, ":name" included, so all parameter values share one row,
    // as do all verbs on the path.
    if (counters_ && !node->requests) node->requests = counters_->row(path);
    auto existing = std::find_if(node->methods.begin(), node->methods.end(),
                                 [&](const auto& entry) { return entry.first == method; });
    // Replacing a handler leaves `allow` alone, so registering GET twice does not list it twice.
    // GET followed by POST gives "GET,HEAD,POST".
    if (existing != node->methods.end()) {
        existing->second = handler;
    } else {
        node->methods.emplace_back(method, handler);
        if (!node->allow.empty()) node->allow += ',';
        node->allow.append(bhttp::to_string(method));
        if (method == bhttp::verb::get) node->allow += ",HEAD";
    }
    // The node already holds its own copy of `handler`, so this last use may move it.
    routes_.push_back(RouteSpec{method, std::string(path), std::move(handler)});  // kept for nest()
    return *this;
}

// Paths are simply joined: "/api" and "/v1/health" give "/api/v1/health", while a prefix ending in
// "/" would add an empty segment. Replaying in registration order lets the last handler of a
// repeated route win again. Rows come from this router's counters under the full path, not from
// those of `inner`.
Router& Router::nest(std::string_view prefix, Router inner) {
    for (auto& entry : inner.routes_) {
        std::string path(prefix);
        path += entry.path;
        add_route(entry.method, path, std::move(entry.handler));
    }
    return *this;
}

Router& Router::fallback(Handler handler) {
    fallback_requests_ = counters_ ? counters_->row(kFallbackRoute) : nullptr;
    fallback_ = std::move(handler);
    return *this;
}


// This is not a coroutine: the lookup and any immediate handler run during the call, not when the
// result is awaited.
asio::awaitable<Response> Router::handle(RequestInfo request) const {
    Answer found = answer(std::move(request));
    if (auto* now = std::get_if<Response>(&found)) return ready(std::move(*now));
    return std::move(std::get<asio::awaitable<Response>>(found));
}

Answer Router::answer(RequestInfo request) const {
    // Walks the path segment by segment; literal before parameter, backtracking on a dead end.
    struct Walker {
        std::string_view param;
        const Node* param_node = nullptr;
        const Node* walk(const Node* node, std::string_view rest) {
            // `rest` holds the segments still to match, each preceded by "/"; empty when done.
            if (rest.empty()) return node->methods.empty() ? nullptr : node;
            // For "/v1/passes", `segment` is "v1" and `after` is "/passes". For "/a/", the "/"
            // left after "a" yields one empty segment, just as it does at registration.
            rest.remove_prefix(1);
            const auto slash = rest.find('/');
            const auto segment = rest.substr(0, slash);
            const auto after = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            if (const Node* child = node->literal_child(segment)) {
                // A dead end falls through to the parameter. With routes "/a/b" and "/:x/c", the
                // path "/a/c" fails below "a", then matches with `param` set to "a".
                if (const Node* found = walk(child, after)) return found;
            }
            // An empty segment never binds to a parameter, so "/v1/passes/" does not match
            // "/v1/passes/:name".
            if (node->param && !segment.empty()) {
                const auto saved = std::pair(param, param_node);
                param = segment;
                param_node = node->param.get();
                if (const Node* found = walk(node->param.get(), after)) return found;
                std::tie(param, param_node) = saved;
            }
            return nullptr;
        }
    };

    const bool is_head = request.method == bhttp::verb::head;
    // HEAD is looked up as GET, but `request.method` stays HEAD so that a handler can still tell
    // them apart.
    const bhttp::verb wanted = is_head ? bhttp::verb::get : request.method;

    Walker walker;
    const Node* node =
        request.path.empty() || request.path.front() != '/' ? nullptr : walker.walk(root_.get(), request.path);
    // The walk ignores the verb, so once a path is found, a missing verb ends in 405 without
    // trying another branch or the fallback.
    if (node) {
        for (const auto& [method, handler] : node->methods) {
            if (method != wanted) continue;
            if (walker.param_node) {
                // Decoding comes after the split, so "a%2Fb" stays one segment and reaches the
                // handler as "a/b". "%FF" decodes to a byte that is not valid UTF-8 and gets the
                // 400.
                std::string decoded = percent_decode(walker.param);
                if (!is_valid_utf8(decoded)) {
                    return counted(node->requests.get(), path_param_rejection(walker.param_node->name));
                }
                request.path_param = std::move(decoded);
            }
            if (handler.now) return counted(node->requests.get(), handler.now(request));
            // With no row to count in, the handler's awaitable is returned as it is, which spares
            // a wrapping coroutine.
            if (!node->requests) return handler.later(std::move(request));
            return count_response(&handler.later, node->requests.get(), std::move(request));
        }
        Response res = Response::empty(Status::method_not_allowed);
        res.headers.set(Field::allow, node->allow);
        return counted(node->requests.get(), std::move(res));
    }
    if (!fallback_) return counted(unmatched_requests_.get(), Response::empty(Status::not_found));
    if (request.method != bhttp::verb::get && !is_head) {
        Response res = Response::empty(Status::method_not_allowed);
        res.headers.set(Field::allow, "GET,HEAD");
        return counted(fallback_requests_.get(), std::move(res));
    }
    if (!fallback_requests_) return fallback_(std::move(request));
    return count_response(&fallback_, fallback_requests_.get(), std::move(request));
}

}  // namespace ambrelis::kiosk::http
