// The static frontend through the real server: the fallback for every path the API does not
// match, HTML marked no-cache, directory redirects, and nothing read outside the directory.
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/log_line.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Requests files, redirects, ranges and API paths over HTTP and compares the answers with the very
// strings the files were made from. The StaticFrontend tests share one server and one directory
// tree, set up by options(); they change nothing in it, so they can run in any order. A test that
// needs a different tree must start its own server, as the last one does with a static_dir that is
// not a directory.
const std::string kIndex = "<!doctype html><title>kiosk</title>\n";
const std::string kSubIndex = "<!doctype html><title>sub</title>\n";
const std::string kScript = "console.log('sky');\n";
const std::string kStyle = "body { background: #000; }\n";

class StaticFrontend : public SharedServerSuite<StaticFrontend> {
public:
    // secret.txt lies beside www, so one step up from the static directory would reach it. In
    // blob.qqq each digit equals its offset, which makes a byte range readable at a glance, and
    // its extension stands for no known type.
    static ServerOptions options() {
        ServerOptions options;
        options.server_toml = "static_dir = \"www\"";
        options.files = {
            {"www/index.html", kIndex},
            {"www/app.js", kScript},
            {"www/style.css", kStyle},
            {"www/sub/index.html", kSubIndex},
            {"www/v1/health", "a file named health"},
            {"www/blob.qqq", "0123456789"},
            {"secret.txt", "outside the static directory"},
        };
        return options;
    }
};

TEST_F(StaticFrontend, StartUpLogsTheDirectoryAsConfigured) {
    const auto lines = server().log_lines_with({"serving static frontend"});
    // The size check is fatal because the lines below index the first element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parse_log_line(lines[0])->level, "INFO");
    EXPECT_EQ(log_field(lines[0], "path"), "www");
}

TEST_F(StaticFrontend, HtmlIsNotCachedOtherFilesCarryNoCacheControl) {
    struct Case {
        const char* path;
        const std::string* body;
        // Only the start is compared, so a charset parameter may follow.
        const char* type_prefix;
        bool no_cache;
    };
    const Case cases[] = {
        {"/", &kIndex, "text/html", true},          {"/index.html", &kIndex, "text/html", true},
        {"/sub/", &kSubIndex, "text/html", true},   {"/app.js", &kScript, "text/javascript", false},
        {"/style.css", &kStyle, "text/css", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse response = server().get(c.path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, *c.body);
        // A missing header becomes empty text, in which rfind finds no prefix, so it fails like a
        // wrong type.
        EXPECT_EQ(response.header("content-type").value_or("").rfind(c.type_prefix, 0), 0u)
            << response.header("content-type").value_or("<none>");
        if (c.no_cache) {
            // The full list of values is compared, so a header sent twice would fail as well.
            EXPECT_EQ(response.header_values("cache-control"), std::vector<std::string>{"no-cache"});
        } else {
            EXPECT_FALSE(response.has_header("cache-control"));
        }
        EXPECT_TRUE(response.has_header("last-modified"));
    }
    EXPECT_EQ(server().get("/blob.qqq").header("content-type"), "application/octet-stream");
}

TEST_F(StaticFrontend, DirectoryWithoutSlashRedirectsKeepingTheQuery) {
    const HttpResponse plain = server().get("/sub");
    EXPECT_EQ(plain.status, 307);
    EXPECT_EQ(plain.header("location"), "/sub/");
    const HttpResponse query = server().get("/sub?view=night&x=1");
    EXPECT_EQ(query.status, 307);
    // The slash goes in before the question mark, at the end of the path and not of the whole
    // target.
    EXPECT_EQ(query.header("location"), "/sub/?view=night&x=1");
    // Following the redirect serves the directory's page.
    const HttpResponse followed = server().get(*plain.header("location"));
    EXPECT_EQ(followed.body, kSubIndex);
    EXPECT_EQ(followed.header("cache-control"), "no-cache");
}

TEST_F(StaticFrontend, NothingOutsideTheDirectoryAndNoSubstitutePage) {
    for (const char* path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/sub/../../secret.txt", "/sub/%2E%2E/%2E%2E/secret.txt",
          "/..%2fsecret.txt", "/missing.html", "/sub/missing/", "/%ff.html"}) {
        SCOPED_TRACE(path);
        const HttpResponse response = server().get(path);
        // A path that leads outside gets the same answer as a missing file, and index.html is not
        // sent in place of either.
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, "");
    }
}

TEST_F(StaticFrontend, UnmatchedApiPathsFallThroughToTheFiles) {
    // Without the prefix the path is a file path: here such a file exists.
    EXPECT_EQ(server().get("/v1/health").body, "a file named health");
    // This falls through too, but www holds no api directory, so the file lookup ends in 404.
    EXPECT_EQ(server().get("/api/v1/other").status, 404);
    // The API itself is unaffected and never marked no-cache.
    const HttpResponse health = server().get("/api/v1/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_FALSE(health.has_header("cache-control"));
    // An unmatched API path, a directory and a file: the fallback refuses POST for each by method,
    // whether or not the file exists.
    for (const char* path : {"/api/v1/other", "/", "/app.js"}) {
        SCOPED_TRACE(path);
        const HttpResponse response = server().request({"POST", path, {}, "x"});
        EXPECT_EQ(response.status, 405);
        const auto allow = response.header("allow").value_or("");
        // Searching for the names leaves the order and spacing of the list open.
        EXPECT_NE(allow.find("GET"), std::string::npos) << allow;
        EXPECT_NE(allow.find("HEAD"), std::string::npos) << allow;
    }
}

TEST_F(StaticFrontend, HeadRangeAndConditionalRequests) {
    const HttpResponse head = server().head("/app.js");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(kScript.size()));
    EXPECT_EQ(head.body, "");

    const HttpResponse range = server().get("/blob.qqq", {{"range", "bytes=2-5"}});
    EXPECT_EQ(range.status, 206);
    // Both ends of a range are inclusive, so 2-5 is four bytes. The file has ten, so a range
    // starting at 50 can't be satisfied and gives 416.
    EXPECT_EQ(range.body, "2345");
    EXPECT_EQ(server().get("/blob.qqq", {{"range", "bytes=50-60"}}).status, 416);

    const std::string last_modified = server().get("/app.js").header("last-modified").value_or("");
    ASSERT_FALSE(last_modified.empty());
    // The server's own date is sent back unchanged, so the file counts as not modified since.
    const HttpResponse unchanged = server().get("/app.js", {{"if-modified-since", last_modified}});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.body, "");
    // The file was written for this run and is newer than 2000, so the precondition fails.
    EXPECT_EQ(server().get("/app.js", {{"if-unmodified-since", "Sat, 01 Jan 2000 00:00:00 GMT"}}).status, 412);
}

TEST(StaticFrontendSetUp, StaticDirThatIsARegularFileServesNothing) {
    ServerOptions options;
    options.server_toml = "static_dir = \"page.html\"";
    options.files = {{"page.html", "<p>not a directory</p>"}};
    ServerProcess server = ServerProcess::start(options);
    for (const char* path : {"/", "/page.html"}) {
        const HttpResponse response = server.get(path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(response.body, "") << path;
    }
    // With no file fallback in place an unmatched path is 404 for POST too, where the shared
    // server above answers 405.
    EXPECT_EQ(server.request({"POST", "/api/v1/other", {}, {}}).status, 404);
    EXPECT_TRUE(server.log_lines_with({"static"}).empty());
}

}  // namespace
}  // namespace ambrelis::e2e
