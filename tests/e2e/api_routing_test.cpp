// The API router and the health and observer documents, through the real server.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/log_line.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Checks which methods and paths the API answers, the exact bytes of the health and observer
// documents, and what requests leave in the log. The routing tests share one server with default
// options, while tests that need their own environment, observer or log level start a separate
// one. Bodies are compared as whole strings, so member order, spacing and number format are part
// of what is checked.
constexpr const char* kDefaultHealth = R"({"service":"ambrelis-pi-kiosk","status":"ok","version":"0.1.0"})";
constexpr const char* kDefaultObserver =
    R"({"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0})";

// "GET, HEAD" -> {"GET", "HEAD"}
std::set<std::string> method_set(const std::optional<std::string>& allow) {
    std::set<std::string> methods;
    // A missing header gives an empty set, so the comparison with the expected methods fails
    // instead of an empty optional being read.
    if (!allow) return methods;
    std::stringstream list(*allow);
    std::string item;
    while (std::getline(list, item, ',')) {
        // Splitting "GET, HEAD" at the comma leaves " HEAD"; its space is removed before it is
        // stored.
        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
        // A set makes the order of the methods in the header irrelevant.
        methods.insert(item);
    }
    return methods;
}

// One server without a static directory, shared by the tests that only read from it.
class ApiRouting : public SharedServerSuite<ApiRouting> {
public:
    static ServerOptions options() { return {}; }
};

TEST_F(ApiRouting, HealthAndObserverDocumentsAreExact) {
    const HttpResponse health = server().get("/api/v1/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.header("content-type"), "application/json");
    EXPECT_EQ(health.body, kDefaultHealth);
    EXPECT_FALSE(health.has_header("cache-control"));

    const HttpResponse observer = server().get("/api/v1/observer");
    EXPECT_EQ(observer.status, 200);
    EXPECT_EQ(observer.header("content-type"), "application/json");
    EXPECT_EQ(observer.body, kDefaultObserver);
}

TEST_F(ApiRouting, HeadAnswersLikeGetWithoutABodyOnAKeptAliveConnection) {
    // All exchanges below use this one connection, so each response must end exactly where its
    // headers say for the next to be read correctly.
    HttpConnection connection = HttpConnection::open(server().port());
    for (const char* path : {"/api/v1/health", "/api/v1/observer"}) {
        SCOPED_TRACE(path);
        const HttpResponse get = connection.exchange({"GET", path, {}, {}});
        const HttpResponse head = connection.exchange({"HEAD", path, {}, {}});
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.header("content-type"), get.header("content-type"));
        // HEAD must announce the length of the body that GET sends, although it sends none itself.
        EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
        EXPECT_EQ(head.body, "");
    }
    // Had a HEAD answer carried body bytes, this response would not parse as one.
    EXPECT_EQ(connection.exchange({"GET", "/api/v1/health", {}, {}}).body, kDefaultHealth);
}

TEST_F(ApiRouting, WrongMethodOnAKnownPathIs405WithAllow) {
    struct Case {
        const char* method;
        const char* path;
    };
    for (const Case c :
         {Case{"POST", "/api/v1/health"}, Case{"DELETE", "/api/v1/observer"}, Case{"PUT", "/api/v1/health"}}) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const HttpResponse response = server().request({c.method, c.path, {}, {}});
        EXPECT_EQ(response.status, 405);
        EXPECT_EQ(method_set(response.header("allow")), (std::set<std::string>{"GET", "HEAD"}));
    }
}

TEST_F(ApiRouting, UnmatchedPathsAre404WithAnEmptyBodyWithoutAStaticDirectory) {
    for (const char* method : {"GET", "POST"}) {
        // Near misses of real routes: the prefix left out, a trailing slash, an unknown name, the
        // bare prefix, the root, and capitals. POST gets 404 here too, since 405 is for paths that
        // exist.
        for (const char* path : {"/v1/health", "/api/v1/health/", "/api/v1/other", "/api", "/", "/API/v1/health"}) {
            SCOPED_TRACE(std::string(method) + " " + path);
            const HttpResponse response = server().request({method, path, {}, {}});
            EXPECT_EQ(response.status, 404);
            EXPECT_EQ(response.body, "");
        }
    }
    // The query is not part of the path.
    EXPECT_EQ(server().get("/api/v1/health?x=1/").body, kDefaultHealth);
}

TEST_F(ApiRouting, SuccessfulRequestsWriteNoLogLinesAtTheDefaultLevel) {
    for (int i = 0; i < 3; ++i) server().get("/api/v1/health");
    // An unmatched path must stay out of the log as well.
    server().get("/api/v1/missing");
    for (const auto& line : server().log_lines()) {
        EXPECT_EQ(line.find("request"), std::string::npos) << line;
        EXPECT_EQ(line.find("/api/v1"), std::string::npos) << line;
    }
}

TEST(ApiDocuments, HealthVersionComesFromAppVersion) {
    struct Case {
        std::optional<std::string> app_version;
        const char* version;
    };
    // A set value is served as it is, and an empty one stays empty rather than falling back. The
    // bytes ff and fe never occur in UTF-8, so the third value cannot be put in JSON as text and
    // the default version is served.
    const Case cases[] = {
        {"2.4.1-kiosk", "2.4.1-kiosk"},
        {"", ""},
        {std::string("bad\xff\xfe"), "0.1.0"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.version);
        ServerOptions options;
        // The variable belongs to the server's environment, so each case starts its own process.
        options.env = {{"APP_VERSION", test_case.app_version}};
        ServerProcess server = ServerProcess::start(options);
        EXPECT_EQ(
            server.get("/api/v1/health").body,
            std::string(R"({"service":"ambrelis-pi-kiosk","status":"ok","version":")") + test_case.version + "\"}");
    }
}

TEST(ApiDocuments, ConfiguredObserverIsServedAndLogged) {
    ServerOptions options;
    // Integer elevation, escaped quote and tab, non-ASCII letters kept as they are.
    options.observer_toml =
        "name = \"Z\\u00fcrich \\\"Altstadt\\\"\\tCH\"\nlatitude_deg = 47.3769\nlongitude_deg = 8.5417\n"
        "elevation_m = 408";
    ServerProcess server = ServerProcess::start(options);
    EXPECT_EQ(server.get("/api/v1/observer").body,
              "{\"name\":\"Z\xc3\xbcrich \\\"Altstadt\\\"\\tCH\",\"latitude_deg\":47.3769,\"longitude_deg\":8.5417,"
              "\"elevation_m\":408.0}");
    const auto line = server.log_lines_with({"INFO ambrelis_pi_kiosk: observer "});
    // Exactly one such line is expected, and line[0] below needs it to exist.
    ASSERT_EQ(line.size(), 1u);
    // The field is compared in its unescaped form, with a real quote and a real tab.
    EXPECT_EQ(log_field(line[0], "name"), "Z\xc3\xbcrich \"Altstadt\"\tCH");
    EXPECT_EQ(log_field(line[0], "lat"), "47.3769");
    EXPECT_EQ(log_field(line[0], "lon"), "8.5417");
}

TEST(RequestLogging, DebugLevelShowsStartAndFinishOfEachRequest) {
    ServerOptions options;
    options.log_level = "debug";
    ServerProcess server = ServerProcess::start(options);
    EXPECT_EQ(server.get("/api/v1/observer").status, 200);
    // Waits, because the client may have its response before the closing line can be read from the
    // log.
    const auto finished = server.wait_for_log({"finished processing request"});
    // The optional is dereferenced below, so the test ends here if no line came.
    ASSERT_TRUE(finished);
    EXPECT_EQ(parse_log_line(*finished)->level, "DEBUG");
    EXPECT_EQ(log_field(*finished, "status"), "200");
    EXPECT_TRUE(log_field(*finished, "latency"));
    // Needs no wait: a request's start is logged before its finish, which has been seen by now.
    EXPECT_FALSE(server.log_lines_with({"started processing request"}).empty());
}

}  // namespace
}  // namespace ambrelis::e2e
