// Route matching, 405/404 answers, path parameters and the query decoder.
#include <utility>

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "support/run_to_completion.hpp"

#include "http/router.hpp"
#include "http/url.hpp"

namespace ambrelis::kiosk::http {
namespace {

using bhttp::verb;

// Runs the router on a private io_context and returns its answer.
Response call(const Router& router, verb method, std::string target) {
    // 11 is Beast's number for HTTP/1.1. The target is split from the request's own copy, and the
    // request stays in this frame until the answer is back, so what the handler reaches through
    // the RequestInfo remains valid.
    Request request(method, target, 11);
    const Target parts = split_target(request.target());
    RequestInfo info{&request, method, request.target(), parts.path, parts.query, parts.has_query, {}, {}};
    return test_support::run_to_completion(router.handle(std::move(info)));
}

std::string body_of(const Response& res) {
    // A body of another kind turns into a readable marker, so a comparison fails and prints it
    // instead of throwing.
    auto* text = std::get_if<std::string>(&res.body);
    return text ? *text : std::string("<not a string body>");
}

std::string header_of(const Response& res, Field name) {
    // An absent header gives a marker of its own, which keeps it apart from a header with an empty
    // value.
    auto it = res.headers.find(name);
    return it == res.headers.end() ? std::string("<absent>") : std::string(it->value());
}

// A handler answering with its own name and the decoded path parameter.
Handler named(std::string name) {
    // The name is captured by copy because the handler outlives this call. On a route without a
    // parameter the answer ends in a bare "|", which shows that no value was left in it.
    return make_handler([name](const RequestInfo& r) { return Response::text(Status::ok, name + "|" + r.path_param); });
}

Router api_like_router() {
    Router api;
    api.route(verb::get, "/v1/health", named("health"));
    api.route(verb::get, "/v1/sky", named("sky"));
    api.route(verb::get, "/v1/sky/stream", named("stream"));
    api.route(verb::post, "/v1/tle/refresh", named("refresh"));
    // Registered before the literal "next" on purpose of the check below: if the first matching
    // route won, a request for "next" would land here.
    api.route(verb::get, "/v1/passes/:name", named("passes"));
    api.route(verb::get, "/v1/passes/next", named("next"));
    Router root;
    // The routes are written without the prefix and get it here. The inner router is moved away
    // and not used afterwards.
    root.nest("/api", std::move(api));
    return root;
}

TEST(Router, RoutesExactPathsBelowThePrefix) {
    const Router router = api_like_router();
    struct Case {
        verb method;
        const char* target;
        unsigned status;
        const char* body;
    };
    const Case cases[] = {
        {verb::get, "/api/v1/health", 200, "health|"},
        {verb::get, "/api/v1/health?x=1", 200, "health|"},
        {verb::head, "/api/v1/health", 200, "health|"},  // the connection drops the body
        {verb::get, "/api/v1/sky/stream", 200, "stream|"},
        {verb::post, "/api/v1/tle/refresh", 200, "refresh|"},
        {verb::get, "/api/v1/health/", 404, ""},  // a trailing slash is another path
        {verb::get, "/v1/health", 404, ""},       // not below the prefix
        {verb::get, "/api/v1", 404, ""},          // an inner node is not a route
        {verb::get, "/api/v1/passes/", 404, ""},  // a parameter is never empty
        {verb::get, "/api/v1/passes/a/b", 404, ""},
    };
    for (const auto& c : cases) {
        const Response res = call(router, c.method, c.target);
        EXPECT_EQ(static_cast<unsigned>(res.status), c.status) << c.target;
        // Only a 200 has a text to compare. A 404 must hold no body at all, which is not the same
        // as an empty string, so the table's "" is not looked at.
        if (c.status == 200) {
            EXPECT_EQ(body_of(res), c.body) << c.target;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(res.body)) << c.target;
        }
    }
}

TEST(Router, WrongMethodOnKnownPathIs405WithAllow) {
    const Router router = api_like_router();
    const Response post_health = call(router, verb::post, "/api/v1/health");
    EXPECT_EQ(post_health.status, Status::method_not_allowed);
    // A GET route answers HEAD as well, so Allow names both although only GET was registered. The
    // POST route below adds nothing.
    EXPECT_EQ(header_of(post_health, Field::allow), "GET,HEAD");
    const Response get_refresh = call(router, verb::get, "/api/v1/tle/refresh");
    EXPECT_EQ(get_refresh.status, Status::method_not_allowed);
    EXPECT_EQ(header_of(get_refresh, Field::allow), "POST");
    // A path that matches through its parameter counts as known too, so it gives 405 and not 404.
    EXPECT_EQ(call(router, verb::delete_, "/api/v1/passes/iss").status, Status::method_not_allowed);
}

TEST(Router, LiteralSegmentBeatsParameterAndParameterIsDecoded) {
    const Router router = api_like_router();
    EXPECT_EQ(body_of(call(router, verb::get, "/api/v1/passes/next")), "next|");
    EXPECT_EQ(body_of(call(router, verb::get, "/api/v1/passes/iss")), "passes|iss");
    EXPECT_EQ(body_of(call(router, verb::get, "/api/v1/passes/ISS%20(ZARYA)")), "passes|ISS (ZARYA)");
    // In a path "+" stays a plus sign, unlike in a query. "%2F" is decoded only after the path has
    // been split, so the value may contain a slash, while a real slash as in "passes/a/b" makes
    // another path.
    EXPECT_EQ(body_of(call(router, verb::get, "/api/v1/passes/a+b%2Fc")), "passes|a+b/c");
    EXPECT_EQ(body_of(call(router, verb::get, "/api/v1/passes/%C3%A9t%C3%A9")), "passes|\xC3\xA9t\xC3\xA9");
}

TEST(Router, ParameterThatIsNotUtf8IsThePlainText400) {
    const Router router = api_like_router();
    // The byte 0xFF does not occur in UTF-8. The route matches, but the router answers before the
    // handler is called.
    const Response res = call(router, verb::get, "/api/v1/passes/%FFiss");
    EXPECT_EQ(res.status, Status::bad_request);
    EXPECT_EQ(header_of(res, Field::content_type), "text/plain; charset=utf-8");
    // The message has to tell which parameter was bad, by the name given in the route pattern.
    EXPECT_NE(body_of(res).find("`name`"), std::string::npos) << body_of(res);
}

TEST(Router, UnmatchedPathsGoToTheFallbackForGetAndHeadOnly) {
    Router router = api_like_router();
    // Added to the outer router, so it also takes unmatched paths below the nested prefix, such as
    // "/api/v1/other".
    router.fallback(named("fallback"));
    EXPECT_EQ(body_of(call(router, verb::get, "/api/v1/other")), "fallback|");
    EXPECT_EQ(body_of(call(router, verb::head, "/index.html")), "fallback|");
    EXPECT_EQ(body_of(call(router, verb::get, "/api/v1/health/")), "fallback|");
    // With a fallback an unknown path does have something behind it for GET and HEAD, so another
    // method is answered with 405 instead of 404.
    const Response post = call(router, verb::post, "/api/v1/other");
    EXPECT_EQ(post.status, Status::method_not_allowed);
    EXPECT_EQ(header_of(post, Field::allow), "GET,HEAD");
    // Known paths keep their own 405 even with a fallback.
    EXPECT_EQ(header_of(call(router, verb::post, "/api/v1/health"), Field::allow), "GET,HEAD");
}

TEST(Router, WithoutFallbackEveryMethodOnAnUnknownPathIs404) {
    // No fallback here: no method would succeed on these paths, so there is nothing an Allow
    // header could list.
    const Router router = api_like_router();
    EXPECT_EQ(call(router, verb::post, "/api/v1/other").status, Status::not_found);
    EXPECT_EQ(call(router, verb::get, "/").status, Status::not_found);
}

// The totals of `route` by status class, 1xx to 5xx; all zero when it has no row.
std::array<std::uint64_t, 5> totals_of(const RequestCounters& counters, std::string_view route) {
    // Rows are searched by the route pattern, not by the path that was requested.
    for (const auto& row : counters.totals()) {
        if (row.route == route) return row.by_status_class;
    }
    // Value-initialised, so all five totals are zero. A route without a row and a row of zeros
    // look the same to the caller.
    return {};
}

TEST(Router, CountsEveryAnswerOnceByRoutePatternAndStatusClass) {
    // Shared by both routers of this test. Their patterns differ, "/api/v1/health" against
    // "/v1/health", so the rows do not mix.
    const auto counters = std::make_shared<RequestCounters>();
    Router with_fallback;
    with_fallback.count_requests(counters);
    with_fallback.nest("", api_like_router());  // routes of a router that counts nothing itself
    with_fallback.fallback(named("static"));
    call(with_fallback, verb::get, "/api/v1/passes/iss");
    call(with_fallback, verb::head, "/api/v1/passes/hst");
    call(with_fallback, verb::get, "/api/v1/passes/%FF");  // 400 from the router
    call(with_fallback, verb::put, "/api/v1/passes/iss");  // 405
    call(with_fallback, verb::get, "/index.html");         // the fallback
    call(with_fallback, verb::post, "/index.html");        // the fallback's 405

    using Totals = std::array<std::uint64_t, 5>;
    // Index 1 is 2xx and index 3 is 4xx: the GET and the HEAD give 2, the 400 and the 405 give the
    // other 2. Different parameter values share the row of their pattern, and answers made by the
    // router itself are counted like those of a handler.
    EXPECT_EQ(totals_of(*counters, "/api/v1/passes/:name"), (Totals{0, 2, 0, 2, 0}));
    EXPECT_EQ(totals_of(*counters, kFallbackRoute), (Totals{0, 1, 0, 1, 0}));
    EXPECT_EQ(totals_of(*counters, "/api/v1/health"), (Totals{}));

    // Without a fallback an unknown path ends in a 404, which is counted under a common name for
    // unmatched requests and not under the requested path.
    Router without_fallback;
    without_fallback.count_requests(counters);
    without_fallback.route(verb::get, "/v1/health", named("health"));
    call(without_fallback, verb::get, "/nothing");
    call(without_fallback, verb::get, "/v1/health");
    EXPECT_EQ(totals_of(*counters, kUnmatchedRoute), (Totals{0, 0, 0, 1, 0}));
    EXPECT_EQ(totals_of(*counters, "/v1/health"), (Totals{0, 1, 0, 0, 0}));
}

TEST(QueryDecoding, PairsInOrderWithPlusAndPercentDecoded) {
    // An empty piece between two "&" disappears, but "=x" stays as a pair with an empty key and
    // "flag" as one with an empty value. Repeated keys are kept in their order, and "%zz" stays as
    // written because it is not a hexadecimal escape.
    const QueryPairs pairs = decode_query("days=1.5&&min_alt=%2D5&name=ISS+%28ZARYA%29&flag&days=2&=x&bad=%zz");
    const QueryPairs expected = {{"days", "1.5"}, {"min_alt", "-5"}, {"name", "ISS (ZARYA)"}, {"flag", ""},
                                 {"days", "2"},   {"", "x"},         {"bad", "%zz"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_TRUE(decode_query("").empty());
}

TEST(TargetSplitting, PathAndQuery) {
    // The first "?" separates the parts; a later one belongs to the query.
    EXPECT_EQ(split_target("/a/b?x=1?y").path, "/a/b");
    EXPECT_EQ(split_target("/a/b?x=1?y").query, "x=1?y");
    // "/a?" has a query that is empty, and "/a" has none. The text alone could not tell them
    // apart, hence the flag.
    EXPECT_TRUE(split_target("/a?").has_query);
    EXPECT_FALSE(split_target("/a").has_query);
    // A target in absolute form loses its scheme, host and port. With nothing after the host the
    // path becomes "/".
    EXPECT_EQ(split_target("http://host:3000/api/v1/health?x").path, "/api/v1/health");
    EXPECT_EQ(split_target("http://host").path, "/");
}

}  // namespace
}  // namespace ambrelis::kiosk::http
