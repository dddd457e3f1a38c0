// GET /api/v1/tle through the real server: the held text as received, its validators, a second
// kiosk that downloads from the first, and the text of a list read from the cache file. The wall
// clock stands at 2000-01-01T12:00:00Z.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// The wall clock's instant as an HTTP date. It is both the expected Last-Modified and the
// If-Modified-Since that must give 304, so it has to change together with kJ2000WallClock.
constexpr const char* kJ2000HttpDate = "Sat, 01 Jan 2000 12:00:00 GMT";

// Two sets with CRLF line ends and a padded name line: the mirror must not tidy them.
std::string source_text() {
    std::vector<TleSet> sets = {with_epoch(visual_set("ISS (ZARYA)")), with_epoch(visual_set("HST"))};
    // The padding goes on after the lookup, which needs the plain name. A mirror that rebuilt its
    // text from parsed, trimmed names would fail the body comparisons.
    sets[0].name = "ISS (ZARYA)      ";
    return tle_text(sets, "\r\n");
}

ServerOptions downloading_from(const std::string& url) {
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    options.tle_url = url;
    return options;
}

TEST(TleMirror, NothingHeldIs503WithAnEmptyBody) {
    ServerProcess server = ServerProcess::start(downloading_from(kUnreachableTleUrl));
    // Waiting for the failure pins the 503 to a download that was tried and failed, not to one
    // still under way.
    ASSERT_TRUE(server.wait_for_log({"TLE fetch failed"}));
    const HttpResponse response = server.get("/api/v1/tle");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, "");
}

TEST(TleMirror, ServesTheTextAsReceivedAndAnswersConditionalRequests) {
    const std::string text = source_text();
    LocalHttpServer source(LocalResponse{200, text, {}});
    ServerProcess server = ServerProcess::start(downloading_from(source.url("/tle.txt")));
    ASSERT_TRUE(wait_for_tle_count(server, 2));

    const HttpResponse full = server.get("/api/v1/tle");
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ(full.body, text);
    EXPECT_EQ(full.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(full.header("last-modified"), kJ2000HttpDate);
    const auto etag = full.header("etag");
    // Fatal, because the case table below dereferences the tag.
    ASSERT_TRUE(etag);
    // Two quotes and at least one character between them. The leading quote checked next also
    // rules out a weak tag, which would begin with W/.
    ASSERT_GE(etag->size(), 3u);
    EXPECT_EQ(etag->front(), '"');

    struct Case {
        const char* what;
        HeaderList headers;
        int status;
    };
    // If-None-Match compares weakly and takes a list: for a tag "abc", the header "other", W/"abc"
    // still matches and gives 304. When it is present, If-Modified-Since is ignored, so a wrong
    // tag with the right date gives 200. A date one second before Last-Modified also gives 200.
    const Case cases[] = {
        {"same tag", {{"If-None-Match", *etag}}, 304},
        {"same tag, weak, in a list", {{"If-None-Match", "\"other\", W/" + *etag}}, 304},
        {"other tag", {{"If-None-Match", "\"other\""}}, 200},
        {"other tag wins over a matching date",
         {{"If-None-Match", "\"other\""}, {"If-Modified-Since", kJ2000HttpDate}},
         200},
        {"same date", {{"If-Modified-Since", kJ2000HttpDate}}, 304},
        {"earlier date", {{"If-Modified-Since", "Sat, 01 Jan 2000 11:59:59 GMT"}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpResponse response = server.get("/api/v1/tle", c.headers);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.status == 304 ? "" : text);
        // The tag is expected on the 304 answers too, though their body is empty.
        EXPECT_EQ(response.header("etag"), etag);
    }
}

TEST(TleMirror, ASecondKioskDownloadsFromTheFirst) {
    const std::string text = source_text();
    LocalHttpServer source(LocalResponse{200, text, {}});
    ServerProcess first = ServerProcess::start(downloading_from(source.url("/tle.txt")));
    ASSERT_TRUE(wait_for_tle_count(first, 2));

    // The first kiosk must already hold its list here, since its port and its text are what the
    // second one downloads from.
    ServerProcess second =
        ServerProcess::start(downloading_from("http://127.0.0.1:" + std::to_string(first.port()) + "/api/v1/tle"));
    ASSERT_TRUE(wait_for_tle_count(second, 2));
    EXPECT_EQ(second.get("/api/v1/tle").body, text);
    // The padded name line must still yield a satellite that can be found by name after passing
    // through the mirror.
    EXPECT_EQ(second.get("/api/v1/passes/zarya?days=1").status, 200);
    EXPECT_EQ(source.request_count(), 1u) << "only the first kiosk asked the source";
}

TEST(TleMirror, AListFromTheCacheFileIsServed) {
    const std::string text = source_text();
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    options.files = {{"tle-cache.txt", text}};
    options.tle_toml = "cache_file = \"tle-cache.txt\"";
    ServerProcess server = ServerProcess::start(options);
    // This line shows that the list came from the file, so the comparison below covers CRLF and
    // padding kept through the cache path.
    ASSERT_TRUE(server.wait_for_log({"TLE cache loaded"}));
    const HttpResponse response = server.get("/api/v1/tle");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, text);
}

}  // namespace
}  // namespace ambrelis::e2e
