// Computations on request through the real server, with the 16,069 real element sets of
// tests/data/active.tle: requests for passes whose clients close at once are dropped or abandoned,
// never computed to their end, while a position lookup and a live pass query are answered.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/socket.hpp"
#include "support/test_data.hpp"

namespace ambrelis::e2e {
namespace {

constexpr int kAbandoned = 40;
const std::string kGeostationaryPasses = "/api/v1/satellites/TDRS%203/passes?days=30&min_alt=0";

TEST(ComputeLimits, AbandonedPassQueriesDoNotHoldUpLookupsOrLiveQueries) {
    ServerOptions options;
    options.tle_url = "file://" + test_support::test_data_path("active.tle");
    ServerProcess server = ServerProcess::start(options);
    ASSERT_TRUE(wait_for_tle_count(server, 16069, milliseconds(30000)));

    // Each request is sent and its connection closed at once.
    for (int i = 0; i < kAbandoned; ++i) {
        HttpConnection client = HttpConnection::open(server.port());
        client.send({"GET", kGeostationaryPasses, {}, {}});
    }
    const HttpResponse position = server.get("/api/v1/satellites/iss");
    EXPECT_EQ(position.status, 200);
    EXPECT_NE(position.body.find("\"name\":\"ISS (ZARYA)\""), std::string::npos);
    EXPECT_EQ(server.get("/api/v1/satellites/iss/passes?days=3").status, 200);

    // Every abandoned query ends with 503 (refused as busy, dropped before it ran, or abandoned
    // while it ran); none is counted as a prediction made: the one counted is the live query's.
    const std::string series =
        "ambrelis_http_requests_total{route=\"/api/v1/satellites/:name/passes\",status_class=\"5xx\"}";
    std::string metrics;
    for (int i = 0; i < 500 && sample_value(metrics, series) != std::to_string(kAbandoned); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
        metrics = server.get("/metrics").body;
    }
    EXPECT_EQ(sample_value(metrics, series), std::to_string(kAbandoned)) << metrics;
    EXPECT_EQ(sample_value(metrics, "ambrelis_pass_prediction_seconds_count"), "1") << metrics;
}

}  // namespace
}  // namespace ambrelis::e2e
