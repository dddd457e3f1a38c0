// GET /metrics through the real server: the content type, and figures that follow what the test
// did: requests by route and status class, an open event stream, a download, a prediction.
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/server_process.hpp"
#include "support/sse_reader.hpp"

namespace ambrelis::e2e {
namespace {

TEST(Metrics, FiguresFollowWhatTheServerDid) {
    const std::vector<TleSet> sets = {with_epoch(visual_set("ISS (ZARYA)"))};
    LocalHttpServer source(LocalResponse{200, tle_text(sets), {}});
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    options.tle_url = source.url("/tle.txt");
    ServerProcess server = ServerProcess::start(options);
    // The snapshot figures below need the set to be loaded and a snapshot to be computed from it
    // first.
    ASSERT_TRUE(wait_for_snapshot_with_tle_count(server, 1));

    // One answer each of 200, 404 and 400. They fall under one route label, giving 1 for 2xx and 2
    // for 4xx, and just the first leads to a prediction.
    ASSERT_EQ(server.get("/api/v1/passes/zarya?days=1").status, 200);
    ASSERT_EQ(server.get("/api/v1/passes/nothing-like-it").status, 404);
    ASSERT_EQ(server.get("/api/v1/passes/zarya?days=x").status, 400);
    std::optional<SseReader> stream = SseReader::open(server.port(), "/api/v1/sky/stream");
    // Receiving an event shows that the server has taken the stream on, so the client gauge can be
    // expected to read 1.
    ASSERT_TRUE(stream->next_event(milliseconds(5000)));

    const HttpResponse response = server.get("/metrics");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::string& text = response.body;
    const std::string passes = "ambrelis_http_requests_total{route=\"/api/v1/passes/:name\",status_class=";
    EXPECT_EQ(sample_value(text, passes + "\"2xx\"}"), "1") << text;
    EXPECT_EQ(sample_value(text, passes + "\"4xx\"}"), "2") << text;
    EXPECT_EQ(sample_value(text, "ambrelis_stream_clients"), "1") << text;
    EXPECT_EQ(sample_value(text, "ambrelis_tle_count"), "1");
    EXPECT_EQ(sample_value(text, "ambrelis_tle_downloads_total{outcome=\"ok\"}"), "1");
    // The frozen clock makes this exact: 946728000 is 2000-01-01T12:00:00Z.
    EXPECT_EQ(sample_value(text, "ambrelis_tle_last_success_timestamp_seconds"), "946728000");
    EXPECT_EQ(sample_value(text, "ambrelis_pass_prediction_seconds_count"), "1");
    EXPECT_EQ(sample_value(text, "ambrelis_snapshot_age_seconds"), "0") << "the wall clock stands still";
    EXPECT_TRUE(sample_value(text, "ambrelis_snapshot_compute_seconds"));

    // The stream's client is counted until it goes.
    stream.reset();
    bool closed_seen = false;
    for (int i = 0; i < 100 && !closed_seen; ++i) {
        closed_seen = sample_value(server.get("/metrics").body, "ambrelis_stream_clients") == "0";
        if (!closed_seen) std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_TRUE(closed_seen);
    const auto scrapes = sample_value(server.get("/metrics").body,
                                      "ambrelis_http_requests_total{route=\"/metrics\",status_class=\"2xx\"}");
    ASSERT_TRUE(scrapes);
    // The scrape at the top and at least one in the loop came before this one. The exact number
    // depends on how often the loop ran.
    EXPECT_GE(std::stoi(*scrapes), 2) << "the scrapes above are counted too";
}

}  // namespace
}  // namespace ambrelis::e2e
