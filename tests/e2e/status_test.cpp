// GET /api/v1/status through the real server: what it says of a working source, of a failing one,
// and of the configured time zone. The wall clock stands at 2000-01-01T12:00:00Z.
#include <simdjson.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Polls the status until its last download attempt is known; returns that document.
std::optional<std::string> wait_for_attempt(const ServerProcess& server) {
    const auto deadline = Clock::now() + milliseconds(10000);
    simdjson::dom::parser parser;
    while (Clock::now() < deadline) {
        const HttpResponse response = server.get("/api/v1/status");
        if (response.status == 200 &&
            !parser.parse(simdjson::padded_string(response.body))["tle"]["last_attempt_ok"].is_null()) {
            return response.body;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
}

std::string text_of(simdjson::dom::element value) { return std::string(std::string_view(value)); }

TEST(Status, WorkingSourceTimeZoneAndSnapshot) {
    const std::vector<TleSet> sets = {with_epoch(visual_set("ISS (ZARYA)")), with_epoch(visual_set("HST"))};
    LocalHttpServer source(LocalResponse{200, tle_text(sets), {}});
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    // Credentials in the address, and query values other than the public source's, are sent to the
    // source but never shown.
    options.tle_url =
        "http://kiosk:s3cret@127.0.0.1:" + std::to_string(source.port()) + "/tle.txt?token=t0ken&FORMAT=tle#frag";
    options.observer_toml = "name = \"Home\"\ntime_zone = \"America/New_York\"";
    ServerProcess server = ServerProcess::start(options);
    ASSERT_TRUE(wait_for_snapshot_with_tle_count(server, sets.size()));

    const auto body = wait_for_attempt(server);
    ASSERT_TRUE(body);
    for (const char* secret : {"s3cret", "t0ken", "frag"}) {
        EXPECT_EQ(body->find(secret), std::string::npos) << *body;
        EXPECT_EQ(server.stdout_text().find(secret), std::string::npos) << "the log shows " << secret;
    }
    simdjson::dom::parser parser;
    const simdjson::dom::element doc = parser.parse(simdjson::padded_string(*body));
    EXPECT_EQ(text_of(doc["service"]), "ambrelis-pi-kiosk");
    EXPECT_EQ(text_of(doc["observer"]["name"]), "Home");
    EXPECT_EQ(text_of(doc["time_zone"]), "America/New_York");
    EXPECT_EQ(text_of(doc["now_utc"]), "2000-01-01T12:00:00Z");
    EXPECT_EQ(text_of(doc["snapshot"]["timestamp_utc"]), "2000-01-01T12:00:00+00:00");
    EXPECT_EQ(double(doc["snapshot"]["age_s"]), 0.0) << "the wall clock stands still";
    const auto tle = doc["tle"];
    EXPECT_EQ(uint64_t(tle["count"]), 2u);
    EXPECT_EQ(text_of(tle["source"]),
              "http://127.0.0.1:" + std::to_string(source.port()) + "/tle.txt?token=***&FORMAT=tle#***");
    EXPECT_EQ(text_of(tle["last_attempt_utc"]), "2000-01-01T12:00:00Z");
    EXPECT_TRUE(bool(tle["last_attempt_ok"]));
    EXPECT_TRUE(tle["last_error"].is_null());
    EXPECT_TRUE(tle["failing_since_utc"].is_null());
    EXPECT_EQ(text_of(tle["last_success_utc"]), "2000-01-01T12:00:00Z");
    EXPECT_EQ(text_of(tle["next_attempt_utc"]), "2000-01-01T18:00:00Z") << "after the 6-hour period";
    for (const char* which : {"newest", "median", "oldest"}) {
        EXPECT_NEAR(double(tle["epoch_age_days"][which]), 0.0, 1e-6) << which;  // every epoch is the clock's instant
    }
    const auto sent = source.requests();
    ASSERT_FALSE(sent.empty());
    bool authorised = false;
    for (const auto& [name, value] : sent[0].headers)
        authorised |= (name == "Authorization" || name == "authorization");
    EXPECT_TRUE(authorised) << "the credentials went to the source";
}

TEST(Status, FailingSourceAndNoTimeZone) {
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    ServerProcess server = ServerProcess::start(options);
    const auto body = wait_for_attempt(server);
    ASSERT_TRUE(body);
    simdjson::dom::parser parser;
    const simdjson::dom::element doc = parser.parse(simdjson::padded_string(*body));
    EXPECT_TRUE(doc["time_zone"].is_null());
    const auto tle = doc["tle"];
    EXPECT_EQ(uint64_t(tle["count"]), 0u);
    EXPECT_FALSE(bool(tle["last_attempt_ok"]));
    EXPECT_FALSE(text_of(tle["last_error"]).empty());
    EXPECT_EQ(text_of(tle["failing_since_utc"]), "2000-01-01T12:00:00Z");
    EXPECT_TRUE(tle["last_success_utc"].is_null());
    EXPECT_EQ(text_of(tle["next_attempt_utc"]), "2000-01-01T12:01:00Z") << "one minute after a failure";
    EXPECT_TRUE(tle["epoch_age_days"].is_null());
}

}  // namespace
}  // namespace ambrelis::e2e
