// The static frontend over real sockets: path resolution, redirects, content types, conditional and
// range requests, failures, the HTML cache policy, and the start-up decision to serve at all.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "http/http_date.hpp"
#include "http/static_files.hpp"
#include "http_test_server.hpp"

namespace ambrelis::kiosk::http {
namespace {

namespace fs = std::filesystem;
using bhttp::field;
using bhttp::verb;
using testing::fetch;
using testing::Reply;
using testing::TestServer;

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete when the function returns.
void write_file(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

class TempDir {
public:
    TempDir() {
        // `mkdtemp` writes the chosen name over the X's, so it needs a modifiable string and not a
        // literal. Each test thus gets a directory of its own, and tests can run side by side.
        std::string pattern = (fs::temp_directory_path() / "ambrelis-static-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The overload with an error code does not throw, which matters in a destructor. Symbolic
        // links are removed themselves and not followed, so the self-referring `loop` is no
        // obstacle.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The parameter picks how files are read; the tests below state the same expectations for both
// ways.
class StaticFilesTest : public ::testing::TestWithParam<FileAccess> {
protected:
    static constexpr const char* kIndex = "<!doctype html><title>kiosk</title>";

    // `secret.txt` lies beside the served directory, not in it, so a request that climbs out would
    // find a real file and betray itself with a 200.
    void SetUp() override {
        root_ = tmp_.path() / "static";
        fs::create_directories(root_ / "sub");
        fs::create_directories(root_ / "empty");
        write_file(tmp_.path() / "secret.txt", "outside");
        write_file(root_ / "index.html", kIndex);
        write_file(root_ / "style.css", "body{}");
        write_file(root_ / "app.js", "let x;");
        write_file(root_ / "blob.xyz", "??");
        write_file(root_ / "hello world.txt", "spaced");
        write_file(root_ / "digits.txt", "0123456789");
        write_file(root_ / "sub" / "index.html", "<p>sub</p>");
        // 204817 bytes, no multiple of a round buffer size, so the last piece is a short one. The
        // letters run a, h, o, v, c and repeat after 26, so pieces that are lost, swapped or
        // shifted show up unless the shift is a multiple of 26.
        big_.resize(200 * 1024 + 17);
        for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + (i * 7) % 26);
        write_file(root_ / "big.bin", big_);
        // The link's target is its own name, so resolving it ends in a "too many links" error and
        // not in "not found".
        fs::create_symlink("loop", root_ / "loop");

        Router router;
        router.get("/api/v1/health", [](const RequestInfo&) { return Response::json("{}"); });
        // The static service is the fallback, so it sees just the requests that no route took. The
        // wrapper around it adds the cache policy for HTML.
        router.fallback(no_cache_html(make_static_service(root_, server_.blocking(), GetParam())));
        server_.start(std::move(router));
    }

    Reply get(const std::string& target, std::vector<std::pair<field, std::string>> headers = {}) {
        return fetch(server_.port(), verb::get, target, std::move(headers));
    }

    // Declaration order matters: `server_` comes last and is destroyed first, before `tmp_`
    // removes the files it serves.
    TempDir tmp_;
    fs::path root_;
    std::string big_;
    TestServer server_;
};

TEST_P(StaticFilesTest, RootServesIndexHtmlMarkedNoCache) {
    const Reply reply = get("/");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, kIndex);
    EXPECT_EQ(reply.header(field::content_type), "text/html");
    EXPECT_EQ(reply.header(field::cache_control), "no-cache");
    // HTTP dates hold whole seconds, so the comparison is with `tv_sec` and the file's nanoseconds
    // are left out.
    const auto modified = parse_http_date(reply.header(field::last_modified));
    ASSERT_TRUE(modified.has_value());
    struct stat st {};
    ASSERT_EQ(::stat((root_ / "index.html").c_str(), &st), 0);
    EXPECT_EQ(*modified, st.st_mtim.tv_sec);
}

TEST_P(StaticFilesTest, ContentTypesByExtensionAndNoCacheOnlyForHtml) {
    // "<absent>" is the text that `Reply::header` gives for a header that was not sent, so a
    // missing header can stand in the table like any other value.
    struct Case {
        const char* target;
        const char* type;
        const char* cache_control;
    };
    const Case cases[] = {
        {"/style.css", "text/css", "<absent>"},
        {"/app.js", "text/javascript", "<absent>"},
        {"/blob.xyz", "application/octet-stream", "<absent>"},
        {"/sub/index.html", "text/html", "no-cache"},
        {"/hello%20world.txt", "text/plain", "<absent>"},
    };
    for (const auto& c : cases) {
        const Reply reply = get(c.target);
        EXPECT_EQ(reply.status, 200u) << c.target;
        EXPECT_EQ(reply.header(field::content_type), c.type) << c.target;
        EXPECT_EQ(reply.header(field::cache_control), c.cache_control) << c.target;
    }
    EXPECT_EQ(get("/hello%20world.txt").body, "spaced");
}

// Without the final slash a browser would resolve the page's relative links against the parent
// directory, hence the redirect. The query must follow the added slash: `/sub?lang=en&x` becomes
// `/sub/?lang=en&x`.
TEST_P(StaticFilesTest, DirectoryWithoutSlashRedirectsKeepingTheQuery) {
    const Reply plain = get("/sub");
    EXPECT_EQ(plain.status, 307u);
    EXPECT_EQ(plain.header(field::location), "/sub/");
    EXPECT_EQ(get("/sub?lang=en&x").header(field::location), "/sub/?lang=en&x");
    const Reply followed = get("/sub/");
    EXPECT_EQ(followed.body, "<p>sub</p>");
    EXPECT_EQ(followed.header(field::cache_control), "no-cache");
    EXPECT_EQ(get("/empty/").status, 404u);  // no index.html and no listing
}

TEST_P(StaticFilesTest, PathsThatLeaveTheDirectoryOrAreNotNamesAre404) {
    // Plain and percent-encoded climbs, a byte that is no valid UTF-8, a NUL that would cut a C
    // path short, a missing file, a file used as a directory, and an API path that no route knows.
    // They share one empty 404, so the answer does not tell which case applied.
    for (const char* target :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/sub/..%2F..%2Fsecret.txt", "/sub/%2E%2E/%2E%2E/secret.txt",
          "/%FF.txt", "/nul%00.txt", "/missing.css", "/style.css/more", "/api/v1/other"}) {
        const Reply reply = get(target);
        EXPECT_EQ(reply.status, 404u) << target;
        EXPECT_TRUE(reply.body.empty()) << target;
    }
    // "." components and repeated slashes are harmless.
    EXPECT_EQ(get("/./sub/.//index.html").body, "<p>sub</p>");
}

// A POST that matches no route reaches the file service, which knows two methods and names them in
// `Allow`.
TEST_P(StaticFilesTest, OtherMethodsOnUnmatchedPathsAre405) {
    const Reply reply = fetch(server_.port(), verb::post, "/api/v1/other");
    EXPECT_EQ(reply.status, 405u);
    EXPECT_EQ(reply.header(field::allow), "GET,HEAD");
}

TEST_P(StaticFilesTest, ConditionalRequests) {
    // The date comes from the server's own answer, so it equals the file's time to the second.
    // Equal means "not modified since": 304 for the first condition, and 200 for the opposite one
    // below.
    const std::string modified = get("/style.css").header(field::last_modified);
    const std::string earlier = "Sat, 01 Jan 2000 00:00:00 GMT";

    const Reply not_modified = get("/style.css", {{field::if_modified_since, modified}});
    EXPECT_EQ(not_modified.status, 304u);
    EXPECT_TRUE(not_modified.body.empty());
    EXPECT_EQ(get("/style.css", {{field::if_modified_since, earlier}}).status, 200u);
    // A date that cannot be read is ignored and the request is served as if it had no condition.
    EXPECT_EQ(get("/style.css", {{field::if_modified_since, "not a date"}}).status, 200u);

    EXPECT_EQ(get("/style.css", {{field::if_unmodified_since, earlier}}).status, 412u);
    EXPECT_EQ(get("/style.css", {{field::if_unmodified_since, modified}}).status, 200u);
}

TEST_P(StaticFilesTest, SingleByteRanges) {
    struct Case {
        const char* range;
        unsigned status;
        const char* content_range;
        const char* body;
    };
    // The file has 10 bytes, positions 0 to 9, and both ends of a range are included: 2-5 is four
    // bytes. `-3` means the last three, so it starts at 10 - 3 = 7; an end of 100 is cut to 9. A
    // start of 10 or a suffix of 0 selects nothing and gives 416, while an unknown unit is
    // ignored.
    const Case cases[] = {
        {"bytes=2-5", 206, "bytes 2-5/10", "2345"},
        {"bytes=7-", 206, "bytes 7-9/10", "789"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},
        {"bytes=5-100", 206, "bytes 5-9/10", "56789"},
        {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=-0", 416, "bytes */10", ""},
        {"bytes=0-1,4-5", 200, "<absent>", "0123456789"},  // several ranges: the whole file
        {"items=0-1", 200, "<absent>", "0123456789"},
    };
    for (const auto& c : cases) {
        const Reply reply = get("/digits.txt", {{field::range, c.range}});
        EXPECT_EQ(reply.status, c.status) << c.range;
        EXPECT_EQ(reply.header(field::content_range), c.content_range) << c.range;
        EXPECT_EQ(reply.body, c.body) << c.range;
    }
    // A stale If-Range validator turns the range off.
    EXPECT_EQ(
        get("/digits.txt", {{field::range, "bytes=0-0"}, {field::if_range, "Sat, 01 Jan 2000 00:00:00 GMT"}}).status,
        200u);
}

TEST_P(StaticFilesTest, LargeFileArrivesWholeAndHeadHasItsLength) {
    const Reply reply = get("/big.bin");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body.size(), big_.size());
    // Compared inside `EXPECT_TRUE`, so a failure does not print two texts of 200 KiB.
    EXPECT_TRUE(reply.body == big_);
    // Starts deep inside the file and leaves 204817 - 70000 = 134817 bytes, so a large body is
    // also checked from an offset other than 0.
    const Reply tail = get("/big.bin", {{field::range, "bytes=70000-"}});
    EXPECT_TRUE(tail.body == big_.substr(70000));

    // HEAD must announce the length that GET would send while its own body stays empty.
    const Reply head = fetch(server_.port(), verb::head, "/big.bin");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header(field::content_length), std::to_string(big_.size()));
    EXPECT_TRUE(head.body.empty());
}

TEST_P(StaticFilesTest, OtherFileErrorsAre500AndLogged) {
    ::testing::internal::CaptureStdout();
    const Reply reply = get("/loop");  // a symbolic link to itself
    // The log goes to standard output of this process, where the server runs too. The capture has
    // to end after the reply has arrived, or the line could be missed.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.status, 500u);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_NE(out.find("Failed to read file error="), std::string::npos) << out;
}

TEST_P(StaticFilesTest, UnreadableFileIs404) {
    // Root may read a file whatever its mode, so the request would succeed and the test would fail
    // for no fault of the server.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    write_file(root_ / "locked.txt", "x");
    fs::permissions(root_ / "locked.txt", fs::perms::none);
    EXPECT_EQ(get("/locked.txt").status, 404u);
}

// Every case runs with reads tried in the I/O thread first and with every read on the pool.
INSTANTIATE_TEST_SUITE_P(BothReadPaths, StaticFilesTest,
                         ::testing::Values(FileAccess::cache_first, FileAccess::pool_only), [](const auto& param_info) {
                             // Gives the two runs readable names in the test output instead of
                             // index numbers.
                             return param_info.param == FileAccess::cache_first ? std::string("CacheFirst")
                                                                          : std::string("PoolOnly");
                         });

TEST(StaticFrontendSetup, OnlyAnExistingDirectoryIsServed) {
    TempDir tmp;
    write_file(tmp.path() / "file", "not a directory");
    write_file(tmp.path() / "page.txt", "served");
    // A server and router of its own for each candidate, since a fallback installed by one would
    // otherwise answer for the next. When nothing is installed, the router has no fallback and the
    // page is a 404.
    const auto status_of_page = [](const std::optional<fs::path>& candidate, bool expect_installed) {
        TestServer server;
        Router router;
        EXPECT_EQ(install_static_frontend(router, candidate, server.blocking()), expect_installed);
        server.start(std::move(router));
        return fetch(server.port(), verb::get, "/page.txt", {}).status;
    };
    // A plain file, a path that does not exist and no candidate at all: each must be turned down
    // by the return value and leave the server running.
    for (const auto& candidate : {std::optional<fs::path>(tmp.path() / "file"),
                                  std::optional<fs::path>(tmp.path() / "missing"), std::optional<fs::path>()}) {
        EXPECT_EQ(status_of_page(candidate, false), 404u);
    }
    EXPECT_EQ(status_of_page(tmp.path(), true), 200u);
}

TEST(NoCacheHtml, MarksOnlyVisibleHtmlContentTypes) {
    struct Case {
        const char* content_type;  // nullptr: no header
        bool marked;
    };
    // The test is case-sensitive and looks for "text/html" anywhere in the value. A value with a
    // control character does not count as visible text and is left alone, although it contains the
    // substring.
    const Case cases[] = {
        {"text/html", true},
        {"text/html; charset=utf-8", true},
        {"application/x-text/html-ish", true},  // a plain substring test
        {"TEXT/HTML", false},
        {"application/json", false},
        {"text/html\x01", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        Response res = Response::empty(Status::ok);
        // A policy set beforehand makes both outcomes visible: a marked response has it replaced
        // by "no-cache", an unmarked one keeps it.
        res.headers.set(field::cache_control, "max-age=60");
        if (c.content_type) res.headers.set(field::content_type, c.content_type);
        apply_no_cache_html(res);
        EXPECT_EQ(std::string(res.headers[field::cache_control]), c.marked ? "no-cache" : "max-age=60")
            << (c.content_type ? c.content_type : "(none)");
    }
}

TEST(HttpDate, FormatsAndReadsTheThreeForms) {
    EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(format_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // One second before the epoch: the day has to be rounded down, not towards zero, or the time
    // of day would come out negative.
    EXPECT_EQ(format_http_date(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
    // The last second of a leap day in a century year that is divisible by 400, where the simpler
    // leap-year rules disagree.
    EXPECT_EQ(format_http_date(951868799), "Tue, 29 Feb 2000 23:59:59 GMT");
    EXPECT_EQ(format_http_date(253402300799), "Fri, 31 Dec 9999 23:59:59 GMT");
    // One second past the last four-digit year: the year simply grows to five digits and is
    // neither cut nor wrapped.
    EXPECT_EQ(format_http_date(253402300800), "Sat, 01 Jan 10000 00:00:00 GMT");
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    // The two older forms. The first has a two-digit year, where 94 must land in the twentieth
    // century; the second has no zone and pads the day with a blank.
    EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), 784111777);
    // The zone has to read GMT; another name is turned down even where it would mean the same
    // time.
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 UTC"), std::nullopt);
    EXPECT_EQ(parse_http_date("yesterday"), std::nullopt);
}

}  // namespace
}  // namespace ambrelis::kiosk::http
