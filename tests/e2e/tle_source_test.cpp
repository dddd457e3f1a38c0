// Element sets from a local source through the real server, seen where they show: the count of
// POST /api/v1/tle/refresh, the snapshot's "tle_count" and "satellites", the passes endpoint and
// the log. The wall clock stands at 2000-01-01T12:00:00Z and the sets are moved to that epoch.
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/sgp4/element_set.hpp"
#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/log_line.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

struct Listed {
    std::string name;
    double altitude_deg;
    double azimuth_deg;

    friend bool operator==(const Listed&, const Listed&) = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& s) {
    return out << s.name << " " << s.altitude_deg << " " << s.azimuth_deg;
}

// The satellites a snapshot at 2000-01-01T12:00:00Z lists for these sets, by the core's propagation.
std::vector<Listed> expected_satellites(const std::vector<TleSet>& sets) {
    std::vector<Listed> listed;
    for (const TleSet& set : sets) {
        auto parsed = sgp4::parse_element_set(set.name, set.line1, set.line2);
        const core::SatelliteModel satellite(std::get<sgp4::ElementSet>(std::move(parsed)));
        const auto result = core::propagate_satellite(satellite, core::Observer::atlanta(), core::Time{core::kJ2000Jd});
        const auto* position = std::get_if<core::AltAz>(&result);
        if (position && position->altitude_deg > 0.0) {
            listed.push_back({set.name, position->altitude_deg, position->azimuth_deg});
        }
    }
    return listed;
}

std::vector<Listed> snapshot_satellites(const std::string& snapshot) {
    simdjson::dom::parser parser;
    const simdjson::padded_string body(snapshot);
    std::vector<Listed> listed;
    for (auto satellite : parser.parse(body)["satellites"].get_array()) {
        listed.push_back({std::string(std::string_view(satellite["name"])), double(satellite["altitude_deg"]),
                          double(satellite["azimuth_deg"])});
    }
    return listed;
}

// Waits up to 10 s for the file to hold exactly `text`.
bool wait_for_file_text(const std::string& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        std::ifstream file(path, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        if (file && content.str() == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

ServerOptions options_for(const LocalHttpServer& source) {
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    options.tle_url = source.url("/tle.txt");
    return options;
}

std::vector<TleSet> sets_named(std::string_view name) {
    std::vector<TleSet> found;
    for (const TleSet& set : visual_sets()) {
        if (set.name == name) found.push_back(with_epoch(set));
    }
    return found;
}

TEST(TleSource, ReadingRulesShowInTheCountTheSnapshotThePassesAndTheLog) {
    const TleSet iss = with_epoch(visual_set("ISS (ZARYA)"));
    const TleSet hst = with_epoch(visual_set("HST"));
    const TleSet seasat = with_epoch(visual_set("SEASAT 1"));
    const std::vector<TleSet> rocket_bodies = sets_named("SL-8 R/B");
    ASSERT_GE(rocket_bodies.size(), 2u);
    const std::string body =
        // CRLF endings, blanks around the name, blank and white-space lines inside the set
        "   ISS (ZARYA)  \t\r\n" + iss.line1 + "\r\n\r\n \t \r\n" + iss.line2 + "\r\n" +
        // a data line with one trailing blank is 70 characters: the parser rejects the set
        "HST\r\n" + hst.line1 + " \r\n" + hst.line2 + "\r\n" +
        // a line 1 that begins with a blank: the group of three is dropped without a word
        "NO PREFIX\r\n " + seasat.line1 + "\r\n" + seasat.line2 + "\r\n" +
        // two sets of the same name are both kept, in text order
        tle_text({rocket_bodies[0], rocket_bodies[1]}, "\r\n");
    LocalHttpServer source(LocalResponse{200, body, {}});
    ServerProcess server = ServerProcess::start(options_for(source));

    ASSERT_TRUE(wait_for_tle_count(server, 3));
    EXPECT_EQ(tle_count(server), 3u);  // asking again changes nothing
    const HttpResponse get = server.get("/api/v1/tle/refresh");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.header("allow"), "POST");
    const auto refreshed = server.wait_for_log({"TLEs refreshed"});
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(log_field(*refreshed, "count"), "3");
    const auto skipped = server.log_lines_with({"WARN", "skipping TLE"});
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(log_field(skipped[0], "name"), "HST");
    EXPECT_TRUE(log_field(skipped[0], "error"));
    EXPECT_TRUE(server.log_lines_with({"NO PREFIX"}).empty());

    const auto snapshot = wait_for_snapshot_with_tle_count(server, 3);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot_satellites(*snapshot), expected_satellites({iss, rocket_bodies[0], rocket_bodies[1]}));

    const HttpResponse passes = server.get("/api/v1/passes/zarya?days=1");
    EXPECT_EQ(passes.status, 200);
    EXPECT_NE(passes.body.find(R"j("satellite":"ISS (ZARYA)")j"), std::string::npos);  // the trimmed name
    EXPECT_EQ(server.get("/api/v1/passes/hst").status, 404);
    EXPECT_EQ(server.get("/api/v1/passes/no%20prefix").status, 404);
    EXPECT_EQ(server.get("/api/v1/passes/sl-8").status, 200);
}

TEST(TleSource, EverySetOfTheVisualGroupIsPlacedLikeTheCorePlacesIt) {
    std::vector<TleSet> sets;
    for (const TleSet& set : visual_sets()) sets.push_back(with_epoch(set));
    LocalHttpServer source(LocalResponse{200, tle_text(sets), {}});
    ServerProcess server = ServerProcess::start(options_for(source));
    ASSERT_TRUE(wait_for_tle_count(server, sets.size()));
    const auto snapshot = wait_for_snapshot_with_tle_count(server, sets.size());
    ASSERT_TRUE(snapshot);
    const auto expected = expected_satellites(sets);
    EXPECT_FALSE(expected.empty());  // three of them are above the horizon at this instant
    EXPECT_EQ(snapshot_satellites(*snapshot), expected);
}

// The previous list comes from the cache file that a first run wrote: downloads never start less
// than a minute apart, so a second download within one run would take a minute to see.
TEST(TleSource, ADownloadThatFailsKeepsThePreviousListAndASuccessfulOneReplacesIt) {
    const std::vector<TleSet> first = {with_epoch(visual_set("ISS (ZARYA)")), with_epoch(visual_set("HST"))};
    const auto cache_dir = make_temp_dir("ambrelis-e2e-cache");
    const std::string cache_file = (cache_dir / "tle-cache.txt").string();
    {
        LocalHttpServer source(LocalResponse{200, tle_text(first), {}});
        ServerOptions options = options_for(source);
        options.tle_toml = "cache_file = \"" + cache_file + "\"";
        ServerProcess server = ServerProcess::start(options);
        ASSERT_TRUE(wait_for_tle_count(server, first.size()));
        ASSERT_TRUE(wait_for_file_text(cache_file, tle_text(first)));
    }
    struct Case {
        const char* what;
        LocalResponse later;
        std::optional<std::size_t> replaced_count;  // nothing: the first list stays
        const char* logged;
    };
    const Case cases[] = {
        {"error page", {500, "<html>Internal Server Error</html>", {}}, std::nullopt, "HTTP status 500"},
        {"sets under a 404", {404, tle_text({first[0]}), {}}, std::nullopt, "HTTP status 404"},
        {"empty body", {200, "", {}}, std::nullopt, "no valid element set"},
        {"text without a set", {200, "rate limited, try later\n", {}}, std::nullopt, "no valid element set"},
        {"text that ends inside a set", {200, tle_text({first[1]}) + "LEFT OVER\r\n" + first[0].line1, {}}, std::nullopt,
         "the text is cut short"},
        {"new list", {200, tle_text({first[1]}), {}}, 1u, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalResponse later = c.later;
        later.delay = milliseconds(100);  // the cached list is in place before the download ends
        LocalHttpServer source(later);
        ServerOptions options = options_for(source);
        options.tle_toml = "cache_file = \"" + cache_file + "\"";
        ServerProcess server = ServerProcess::start(options);

        ASSERT_TRUE(server.wait_for_log({"INFO", "TLE cache loaded", "count=2"}));
        ASSERT_TRUE(source.wait_for_requests(1, milliseconds(10000)));
        if (c.replaced_count) {
            EXPECT_TRUE(wait_for_tle_count(server, *c.replaced_count));
            EXPECT_TRUE(wait_for_file_text(cache_file, later.body)) << "the new list is the next start's cache";
        } else {
            const auto failed = server.wait_for_log({"ERROR", "TLE fetch failed"});
            ASSERT_TRUE(failed);
            EXPECT_NE(log_field(*failed, "error")->find(c.logged), std::string::npos) << *failed;
            EXPECT_EQ(tle_count(server), first.size());
            EXPECT_TRUE(wait_for_snapshot_with_tle_count(server, first.size()));
        }
    }
    std::filesystem::remove_all(cache_dir);
}

// A failing source is asked again after one minute at the soonest, whatever the refresh period.
TEST(TleSource, AFailingSourceIsNotAskedAgainWithinAMinute) {
    LocalHttpServer source(LocalResponse{403, "Forbidden\n", {}});
    ServerOptions options = options_for(source);
    options.tle_toml = "refresh_hours = 0";
    ServerProcess server = ServerProcess::start(options);
    ASSERT_TRUE(server.wait_for_log({"ERROR", "TLE fetch failed", "HTTP status 403"}));
    EXPECT_FALSE(source.wait_for_requests(2, milliseconds(2000)));
    EXPECT_EQ(source.request_count(), 1u);
}

// libcurl is loaded by the first download, not at start: without a usable one the server starts
// and serves all the same, and every download fails with the loader's reason in the log.
TEST(TleSource, WithoutAUsableLibcurlTheServerServesAndLogsWhyDownloadsFail) {
    const auto lib_dir = make_temp_dir("ambrelis-e2e-libcurl");
    // Found by the dynamic loader before the system's libcurl, and not a library.
    std::ofstream(lib_dir / "libcurl.so.4") << "not a library\n";
    LocalHttpServer source(LocalResponse{200, tle_text({with_epoch(visual_set("HST"))}), {}});
    ServerOptions options = options_for(source);
    options.env = {{"LD_LIBRARY_PATH", lib_dir.string()}};
    {
        ServerProcess server = ServerProcess::start(options);
        const auto line = server.wait_for_log({"ERROR", "TLE fetch failed"});
        ASSERT_TRUE(line);
        EXPECT_NE(line->find("libcurl.so.4 could not be loaded: "), std::string::npos) << *line;
        EXPECT_EQ(server.get("/api/v1/health").status, 200);
        EXPECT_EQ(source.request_count(), 0u);
        EXPECT_TRUE(server.running());
    }
    std::filesystem::remove_all(lib_dir);
}

// An unusable cache is logged and left alone; the download then fills the catalogue as usual.
TEST(TleSource, AMissingOrInvalidCacheIsLoggedAndIgnored) {
    const auto cache_dir = make_temp_dir("ambrelis-e2e-cache");
    const std::vector<TleSet> sets = {with_epoch(visual_set("HST"))};
    for (const std::string& content : {std::string(), std::string("no element sets here\n")}) {
        const std::string cache_file = (cache_dir / "cache.txt").string();
        std::filesystem::remove(cache_file);
        if (!content.empty()) std::ofstream(cache_file) << content;
        LocalHttpServer source(LocalResponse{200, tle_text(sets), {}});
        ServerOptions options = options_for(source);
        options.tle_toml = "cache_file = \"" + cache_file + "\"";
        ServerProcess server = ServerProcess::start(options);
        EXPECT_TRUE(server.wait_for_log({"WARN", "TLE cache not used"}));
        EXPECT_TRUE(wait_for_tle_count(server, sets.size()));
        EXPECT_TRUE(wait_for_file_text(cache_file, tle_text(sets))) << "the successful download is the next cache";
    }
    std::filesystem::remove_all(cache_dir);
}

// The cache is replaced by a rename, which would turn a device node into a regular file (as root,
// /dev/null): a cache_file that is not a regular file stops the start. A FIFO as the source is
// refused at every attempt without holding the download thread, so a stop still ends the server.
TEST(TleSource, PathsThatAreNotRegularFilesAreRefused) {
    for (const char* cache : {"/dev/null", "cache-dir"}) {
        ServerOptions options;
        options.wait = ServerOptions::Wait::none;
        options.files = {{"cache-dir/placeholder", ""}};
        options.tle_toml = std::string("cache_file = \"") + cache + "\"";
        ServerProcess server = ServerProcess::start(options);
        EXPECT_EQ(server.wait_for_exit(), 1);
        EXPECT_EQ(server.stderr_text(),
                  std::string("Error: the [tle] cache_file ") + cache + " exists and is not a regular file\n");
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    const auto dir = make_temp_dir("ambrelis-e2e-fifo");
    const auto fifo = dir / "source.tle";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ServerOptions options;
    options.tle_url = "file://" + fifo.string();
    ServerProcess server = ServerProcess::start(options);
    const auto failed = server.wait_for_log({"ERROR", "TLE fetch failed"});
    ASSERT_TRUE(failed);
    EXPECT_NE(log_field(*failed, "error")->find("not a regular file"), std::string::npos) << *failed;
    ::kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.wait_for_exit(), 0);
    std::filesystem::remove_all(dir);
}

TEST(TleSource, AFileSourceIsReadLikeADownload) {
    ServerOptions options;
    options.tle_url = "file://" + std::string(AMBRELIS_TESTDATA_DIR) + "/visual.tle";
    ServerProcess server = ServerProcess::start(options);
    EXPECT_TRUE(wait_for_tle_count(server, visual_sets().size()));
}

}  // namespace
}  // namespace ambrelis::e2e
