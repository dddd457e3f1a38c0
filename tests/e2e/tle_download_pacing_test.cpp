// How the real server paces its element-set downloads, seen from local sources: what it asks, and
// when it says it will ask next (/api/v1/status). The wall clock stands at 2000-01-01T12:00:00Z, so
// the next attempt's time shows each pause exactly.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/log_line.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

struct TleStatus {
    std::string state;
    std::string next_attempt_utc;  // empty when null
    std::uint64_t not_modified = 0;
    std::uint64_t count = 0;
};

TleStatus tle_status(const ServerProcess& server) {
    const HttpResponse response = server.get("/api/v1/status");
    simdjson::dom::parser parser;
    const simdjson::padded_string body(response.body);
    const simdjson::dom::element tle = parser.parse(body)["tle"];
    TleStatus status;
    status.state = std::string(std::string_view(tle["state"]));
    if (!tle["next_attempt_utc"].is_null()) status.next_attempt_utc = std::string(std::string_view(tle["next_attempt_utc"]));
    status.not_modified = std::uint64_t(tle["downloads"]["not_modified"]);
    status.count = std::uint64_t(tle["count"]);
    return status;
}

ServerOptions from_source(const std::string& url, const std::string& tle_toml = "") {
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    options.tle_url = url;
    options.tle_toml = tle_toml;
    return options;
}

std::string request_header(const LocalRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            return value;
        }
    }
    return "<none>";
}

// A source that refuses is asked once and not again before the next regular refresh: 2 hours at
// the soonest after a 403, the refresh period when that is longer; any other refusal waits for the
// refresh period, but never less than the 2-hour floor of a remote source. A mirror of one's own
// (a configured floor) is asked again after that floor.
TEST(TleDownloadPacing, ARefusingSourceIsAskedOncePerRefreshPeriod) {
    struct Case {
        int status;
        const char* tle_toml;
        const char* next_attempt_utc;
    };
    const Case cases[] = {
        {403, "refresh_hours = 0", "2000-01-01T14:00:00Z"},
        {403, "refresh_hours = 12", "2000-01-02T00:00:00Z"},
        {404, "refresh_hours = 1", "2000-01-01T14:00:00Z"},
        {500, "refresh_hours = 12\nmin_interval_minutes = 10", "2000-01-01T12:10:00Z"},  // one's own mirror
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.tle_toml);
        LocalHttpServer source(LocalResponse{c.status, "Forbidden\n", {}});
        ServerProcess server = ServerProcess::start(from_source(source.url("/gp.php"), c.tle_toml));
        ASSERT_TRUE(server.wait_for_log({"ERROR", "TLE fetch failed", "HTTP status " + std::to_string(c.status)}));
        const TleStatus status = tle_status(server);
        EXPECT_EQ(status.state, "refused");
        EXPECT_EQ(status.next_attempt_utc, c.next_attempt_utc);
        EXPECT_FALSE(source.wait_for_requests(2, milliseconds(1500)));
        EXPECT_EQ(source.request_count(), 1u);
    }
}

// A source that cannot be reached is retried after a minute, whatever the floor: the kiosk booted
// before its network.
TEST(TleDownloadPacing, AnUnreachableSourceIsRetriedOnTheBackOff) {
    ServerProcess server = ServerProcess::start(from_source(kUnreachableTleUrl));
    ASSERT_TRUE(server.wait_for_log({"ERROR", "TLE fetch failed"}));
    const TleStatus status = tle_status(server);
    EXPECT_EQ(status.state, "failing");
    EXPECT_EQ(status.next_attempt_utc, "2000-01-01T12:01:00Z");
}

// Asking for more than the floor allows is said at start; the floor holds.
TEST(TleDownloadPacing, ARefreshPeriodBelowTheFloorIsWarnedAbout) {
    LocalHttpServer source(LocalResponse{200, tle_text({with_epoch(visual_set("HST"))}), {}});
    ServerProcess server = ServerProcess::start(from_source(source.url("/gp.php?GROUP=visual&token=s3cret"),
                                                            "refresh_hours = 1"));
    const auto warning = server.wait_for_log({"WARN", "TLE refresh period below the download floor"});
    ASSERT_TRUE(warning);
    EXPECT_EQ(log_field(*warning, "refresh_hours"), "1");
    EXPECT_EQ(log_field(*warning, "min_interval_minutes"), "120");
    ASSERT_TRUE(wait_for_tle_count(server, 1));
    EXPECT_EQ(tle_status(server).next_attempt_utc, "2000-01-01T14:00:00Z");
    const auto requests = source.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(request_header(requests[0], "user-agent"), "ambrelis-pi-kiosk/0.1.0");
    EXPECT_NE(request_header(requests[0], "accept-encoding"), "<none>");
}

// Waits up to 10 s for a file to exist.
bool wait_for_file(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The source's ETag and Last-Modified are kept beside the cache file: after a restart the server
// asks whether the text changed, and a 304 keeps the cached list. A kiosk that reads another
// kiosk's mirror does the same, so a fleet behind one mirror costs it a few hundred bytes a refresh.
TEST(TleDownloadPacing, AConditionalRequestAfterARestartAndA304KeepsTheList) {
    const std::string text = tle_text({with_epoch(visual_set("ISS (ZARYA)")), with_epoch(visual_set("HST"))});
    LocalHttpServer source([&text](const LocalRequest& request) {
        if (request_header(request, "if-none-match") == "\"v1\"") return LocalResponse{304, "", {}};
        return LocalResponse{200, text, {{"ETag", "\"v1\""}, {"Last-Modified", "Sat, 01 Jan 2000 06:00:00 GMT"}}};
    });
    const auto dir = make_temp_dir("ambrelis-e2e-validators");
    const std::string cache = "cache_file = \"" + (dir / "a.txt").string() + "\"";
    const std::string cache_b = "cache_file = \"" + (dir / "b.txt").string() + "\"";
    {
        ServerProcess first = ServerProcess::start(from_source(source.url("/gp.php"), cache));
        ASSERT_TRUE(wait_for_file(dir / "a.txt.validators"));
    }
    ServerProcess kiosk_a = ServerProcess::start(from_source(source.url("/gp.php"), cache));
    ASSERT_TRUE(kiosk_a.wait_for_log({"INFO", "TLEs not modified"}));
    ASSERT_TRUE(source.wait_for_requests(2, milliseconds(5000)));
    const auto asked = source.requests();
    EXPECT_EQ(request_header(asked[0], "if-none-match"), "<none>") << "nothing held at the first start";
    EXPECT_EQ(request_header(asked[1], "if-none-match"), "\"v1\"");
    EXPECT_EQ(request_header(asked[1], "if-modified-since"), "Sat, 01 Jan 2000 06:00:00 GMT");
    const TleStatus status = tle_status(kiosk_a);
    EXPECT_EQ(status.count, 2u);
    EXPECT_EQ(status.not_modified, 1u);
    EXPECT_EQ(status.state, "ok");
    EXPECT_EQ(kiosk_a.get("/api/v1/tle").body, text);

    // Kiosk B reads kiosk A's mirror, then restarts: A answers its conditional request with 304.
    const std::string mirror = "http://127.0.0.1:" + std::to_string(kiosk_a.port()) + "/api/v1/tle";
    {
        ServerProcess kiosk_b = ServerProcess::start(from_source(mirror, cache_b));
        ASSERT_TRUE(wait_for_file(dir / "b.txt.validators"));
    }
    ServerProcess kiosk_b = ServerProcess::start(from_source(mirror, cache_b));
    ASSERT_TRUE(kiosk_b.wait_for_log({"INFO", "TLEs not modified"}));
    EXPECT_EQ(tle_status(kiosk_b).count, 2u);
    EXPECT_EQ(source.request_count(), 2u) << "only kiosk A asks the source";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ambrelis::e2e
