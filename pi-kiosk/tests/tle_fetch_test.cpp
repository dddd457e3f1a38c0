/*
 * Runs fetch_tles against a small HTTP server inside the test process and against local files, and
 * checks the loading of libcurl. A test gives CannedHttpServer a map from path to raw response,
 * calls run_fetch with the server's url, and gets one of three outcomes: FetchedTles, NotModified
 * or FetchFailure. names_of and failure_of turn that outcome into values that are easy to compare.
 * The server works on its own thread and records the head of each request it reads, so a test can
 * also check what was asked and how often.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "support/run_to_completion.hpp"

#include "log/log.hpp"
#include "sky/curl_library.hpp"
#include "sky/tle_fetch.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

const std::string kA1 = "1 00694U 63047A   26234.64151817  .00001491  00000+0  17122-3 0  9999";
const std::string kA2 = "2 00694  30.3542 347.7243 0545395 103.6058 262.5860 14.12620354155101";
const std::string kB1 = "1 00733U 64002A   26234.29953053  .00000109  00000+0  55846-4 0  9999";
const std::string kB2 = "2 00733  99.1154 256.5968 0033608 135.0798 225.3113 14.34087655262031";
// Globals of one file are initialised from top to bottom, so this has to stay below the four lines
// it joins. It ends with the line break of the second set, which the tests of cut-off texts rely
// on.
const std::string kTwoSets =
    "ATLAS CENTAUR 2\r\n" + kA1 + "\r\n" + kA2 + "\r\nTHOR AGENA\r\n" + kB1 + "\r\n" + kB2 + "\r\n";

// Without a length the body ends where the connection closes, so the client cannot tell a complete
// body from one cut short. Each line in extra_headers has to bring its own CRLF.
std::string http_response(int status, const std::string& body, bool with_length = true,
                          const std::string& extra_headers = "") {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nConnection: close\r\n" + extra_headers;
    if (with_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// A tiny HTTP/1.1 server on 127.0.0.1: answers each request with the canned response for its
// path ("*" for any other path) and closes; a path mapped to "" is never answered.
class CannedHttpServer {
public:
    // Port 0 lets the system pick a free port, so several servers can exist at once. The acceptor
    // already listens when the constructor returns, so url() can be used immediately. The first
    // accept is queued before the thread starts, since io_.run() returns at once when it has no
    // work.
    explicit CannedHttpServer(std::map<std::string, std::string> responses)
        : responses_(std::move(responses)), acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    // stop() makes run() return although an accept is still pending and connections may be held.
    // The join has to follow before any member is destroyed, because the handlers use them.
    ~CannedHttpServer() {
        io_.stop();
        thread_.join();
    }

    // Passing localhost gives the same port under another host name, which is how the redirect
    // test gets a different host.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

    // The heads of the requests received so far, lower-cased.
    std::vector<std::string> heads() const {
        // The server thread appends to heads_ while the test reads, so the list is copied under
        // the lock. Values are lowered along with the header names, so expected texts must be
        // lower case too.
        const std::lock_guard lock(mutex_);
        std::vector<std::string> lowered = heads_;
        for (auto& head : lowered) {
            // tolower is defined only for values of unsigned char and EOF, hence the cast before
            // the call.
            for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return lowered;
    }

private:
    // What one exchange needs. Asynchronous operations refer to the socket, the buffer and the
    // response after the starting function has returned, so each handler holds a shared_ptr that
    // keeps them alive.
    struct Connection {
        explicit Connection(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        asio::streambuf request;
        std::string response;
    };

    void accept() {
        auto connection = std::make_shared<Connection>(io_);
        acceptor_.async_accept(connection->socket, [this, connection](boost::system::error_code ec) {
            if (ec) return;
            answer(connection);
            // Each accept takes one connection, so the next one is queued here. answer() only
            // starts a read and returns, so a slow client does not delay others.
            accept();
        });
    }

    void answer(std::shared_ptr<Connection> connection) {
        asio::async_read_until(
            connection->socket, connection->request, "\r\n\r\n",
            [this, connection](boost::system::error_code ec, std::size_t) {
                if (ec) return;
                // The head is copied before the stream below extracts from the same buffer, as
                // extraction consumes what it reads.
                const std::string head(asio::buffers_begin(connection->request.data()),
                                       asio::buffers_end(connection->request.data()));
                {
                    // Recorded before the answer is sent, so a test that has its result also finds
                    // the request in heads().
                    const std::lock_guard lock(mutex_);
                    heads_.push_back(head);
                }
                std::istream request(&connection->request);
                std::string method, path;
                request >> method >> path;
                // The path is matched exactly and includes any query. A map without "*" has to
                // list each path that will be asked for, because at() throws otherwise.
                auto found = responses_.find(path);
                connection->response = found != responses_.end() ? found->second : responses_.at("*");
                if (connection->response.empty()) {
                    // Dropping the last reference would close the socket, and the client would see
                    // a closed connection at once. Holding it makes the client wait until its own
                    // time limit.
                    held_.push_back(connection);  // accepted, never answered
                    return;
                }
                // asio::buffer does not copy the text, so the response lives in the connection,
                // which the handler keeps until the write is done.
                asio::async_write(connection->socket, asio::buffer(connection->response),
                                  [connection](boost::system::error_code, std::size_t) {
                                      boost::system::error_code ignored;
                                      // Ends the body for a response without a length. The client
                                      // may have closed first, so an error here does not matter.
                                      connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
                                  });
            });
    }

    // First, so it is destroyed last: the sockets below (and those in its pending handlers) use its services.
    asio::io_context io_;
    std::map<std::string, std::string> responses_;
    std::vector<std::shared_ptr<Connection>> held_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// Runs the coroutine to its end and returns the outcome. The pool with the single download thread
// is a local, so it outlives the fetch, and no thread is left over for the next one.
FetchResult run_fetch(const std::string& url, FetchLimits limits = {}, Validators validators = {}) {
    asio::thread_pool downloads(1);
    return test_support::run_to_completion(
        fetch_tles(downloads.get_executor(), FetchRequest{url, std::move(validators), "ambrelis-test/1.2.3", limits}));
}

// std::get throws when the outcome is not FetchedTles, so tests that want a readable message
// assert the outcome first.
std::vector<std::string> names_of(const FetchResult& result) {
    std::vector<std::string> names;
    for (const auto& entry : std::get<FetchedTles>(result).entries) names.push_back(entry.name);
    return names;
}

// Gives a text for each of the three outcomes, so comparing it with an expected message also fails
// readably when the fetch succeeded.
std::string failure_of(const FetchResult& result) {
    if (const auto* failure = std::get_if<FetchFailure>(&result)) return failure->message;
    if (std::holds_alternative<NotModified>(result)) return "<not modified>";
    return "<no failure: " + std::to_string(std::get<FetchedTles>(result).entries.size()) + " entries>";
}

TEST(TleFetch, ReadsTheSetsOfA200AnswerAndLogsRejectedOnes) {
    const std::string body = kTwoSets + "BAD \"ONE\"\n" + kA1 + " \n" + kA2 + "\n";
    CannedHttpServer server({{"*", http_response(200, body)}});
    log::init_from_env();
    testing::internal::CaptureStdout();
    const FetchResult result = run_fetch(server.url("/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle"));
    const std::string log_text = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(std::holds_alternative<FetchedTles>(result)) << failure_of(result);
    EXPECT_EQ(names_of(result), (std::vector<std::string>{"ATLAS CENTAUR 2", "THOR AGENA"}));
    EXPECT_NE(log_text.find("skipping TLE name=\"BAD \\\"ONE\\\"\" error=\""), std::string::npos) << log_text;
}

// Redirects are followed on the source's host (another port or an upgrade to https included);
// one that leads elsewhere is a refusal that names the new address for a person to check.
TEST(TleFetch, FollowsRedirectsOnlyOnTheSourcesHost) {
    CannedHttpServer server(
        {{"/old", http_response(301, "", true, "Location: /new\r\n")}, {"*", http_response(200, kTwoSets)}});
    const FetchResult result = run_fetch(server.url("/old"));
    ASSERT_TRUE(std::holds_alternative<FetchedTles>(result)) << failure_of(result);
    EXPECT_EQ(names_of(result).size(), 2u);

    // This address leads back to the first server under another name. Had the redirect been
    // followed, that server would have recorded a third request, which the count at the end of the
    // test rules out.
    const std::string elsewhere = server.url("/new", "localhost") + "?GROUP=visual&token=s3cret";
    CannedHttpServer moved({{"*", http_response(301, "", true, "Location: " + elsewhere + "\r\n")}});
    const FetchResult refused = run_fetch(moved.url("/gp.php"));
    const auto* failure = std::get_if<FetchFailure>(&refused);
    ASSERT_NE(failure, nullptr) << failure_of(refused);
    // The new address is shown (in the log and the status) without its secrets.
    EXPECT_EQ(failure->message,
              "HTTP status 301 (moved to " + server.url("/new", "localhost") + "?GROUP=visual&token=***)");
    EXPECT_EQ(failure->kind, FailureKind::refused);
    EXPECT_EQ(server.heads().size(), 2u) << "/old and /new only: the other host was never asked";
}

// The body holds two valid sets, so only the status can cause the failure. A Retry-After of 7200
// is passed on as 7200 seconds, while 0 asks for no wait and is reported as none.
TEST(TleFetch, StatusOutside2xxIsARefusalWithItsRetryAfterEvenWithSetsInTheBody) {
    struct Case {
        int status;
        std::string headers;
        std::optional<std::chrono::seconds> retry_after;
    };
    const Case cases[] = {
        {404, "", std::nullopt},
        {403, "", std::nullopt},
        {500, "", std::nullopt},
        {429, "Retry-After: 7200\r\n", std::chrono::seconds(7200)},
        {503, "Retry-After: 0\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        CannedHttpServer server({{"*", http_response(c.status, kTwoSets, true, c.headers)}});
        const FetchResult result = run_fetch(server.url("/tle"));
        const auto* failure = std::get_if<FetchFailure>(&result);
        ASSERT_NE(failure, nullptr) << c.status << failure_of(result);
        EXPECT_EQ(failure->message, "HTTP status " + std::to_string(c.status));
        EXPECT_EQ(failure->kind, FailureKind::refused);
        EXPECT_EQ(failure->http_status, c.status);
        EXPECT_EQ(failure->retry_after, c.retry_after) << c.status;
    }
}

// The request names this server, asks for compression, and with validators asks whether the text
// changed; the source's validators come back with a new text, and its 304 keeps the text held.
TEST(TleFetch, AsksWhetherTheTextChangedAndReturnsTheSourcesValidators) {
    // The ETag's quotes belong to its value and have to survive the round trip: they are expected
    // in the stored validators and again in the If-None-Match of the second request.
    const std::string validators_head =
        "ETag: \"v1\"\r\nLast-Modified: Wed, 16 Dec 2026 04:00:00 GMT\r\n";
    CannedHttpServer server(
        {{"/new", http_response(200, kTwoSets, true, validators_head)}, {"/same", http_response(304, "", false)}});
    const FetchResult first = run_fetch(server.url("/new"));
    ASSERT_TRUE(std::holds_alternative<FetchedTles>(first)) << failure_of(first);
    const Validators validators = std::get<FetchedTles>(first).validators;
    EXPECT_EQ(validators, (Validators{"\"v1\"", "Wed, 16 Dec 2026 04:00:00 GMT"}));
    EXPECT_EQ(server.heads().at(0).find("if-none-match"), std::string::npos) << "nothing held, nothing to ask";

    EXPECT_TRUE(std::holds_alternative<NotModified>(run_fetch(server.url("/same"), {}, validators)));
    // Index 1 is the second request, to /same. Each search starts and ends with a line break where
    // the full value is known, so a partial match does not pass.
    const std::string head = server.heads().at(1);
    EXPECT_NE(head.find("\r\nif-none-match: \"v1\"\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nif-modified-since: wed, 16 dec 2026 04:00:00 gmt\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nuser-agent: ambrelis-test/1.2.3\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\naccept-encoding: "), std::string::npos) << head;
}

TEST(TleFetch, BodyWithoutAValidSetIsAFailure) {
    const std::string only_rejected = "A\n" + kA1 + " \n" + kA2 + "\n";
    for (const std::string& body : {std::string(), std::string("<html>rate limited</html>\n"), only_rejected}) {
        CannedHttpServer server({{"*", http_response(200, body)}});
        const FetchResult result = run_fetch(server.url("/tle"));
        EXPECT_EQ(failure_of(result), "the download held no valid element set") << body;
        EXPECT_EQ(std::get<FetchFailure>(result).kind, FailureKind::unusable);
    }
}

// A transfer cut off without a Content-Length arrives as a shorter text that still parses: the
// text that does not end on a complete set is a failure, so the shorter list replaces nothing.
TEST(TleFetch, ATextThatEndsInsideASetIsAFailure) {
    const std::string csv_head =
        "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,"
        "MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,"
        "MEAN_MOTION_DOT,MEAN_MOTION_DDOT\r\n";
    // The same object as in the first text set, as a CSV row. The final line break is the only
    // sign that the row is complete: without it, the last value could be the start of a longer
    // number.
    const std::string csv_row =
        "ATLAS CENTAUR 2,1963-047A,2026-08-22T15:23:47.169888,14.12620354,0.0545395,30.3542,347.7243,103.6058,"
        "262.5860,0,U,694,999,15510,0.00017122,0.00001491,0\r\n";
    struct Case {
        std::string body;
        const char* failure;  // nullptr: a good text
    };
    const Case cases[] = {
        {kTwoSets, nullptr},
        {kTwoSets.substr(0, kTwoSets.size() - 12), "the text is cut short: the last set's line 2 is cut short"},
        {kTwoSets + "NAME ONLY\r\n", "the text is cut short: the text does not end with a set's line 2"},
        {kTwoSets + "SEASAT\r\n" + kA1 + "\r\n", "the text is cut short: the text does not end with a set's line 2"},
        {csv_head + csv_row + csv_row, nullptr},
        {csv_head + csv_row + csv_row.substr(0, csv_row.size() - 2),
         "the text is cut short: the last row does not end with a line break"},
    };
    for (const Case& c : cases) {
        // No length is declared, so to curl the transfer looks finished and only the check of the
        // text itself can find the cut.
        CannedHttpServer server({{"*", http_response(200, c.body, false)}});
        const FetchResult result = run_fetch(server.url("/tle"));
        if (c.failure == nullptr) {
            EXPECT_TRUE(std::holds_alternative<FetchedTles>(result)) << failure_of(result);
            continue;
        }
        EXPECT_EQ(failure_of(result), c.failure) << c.body;
        if (const auto* failure = std::get_if<FetchFailure>(&result)) {
            EXPECT_EQ(failure->kind, FailureKind::unusable);
        }
    }
}

TEST(TleFetch, BodyOverTheLimitIsAFailure) {
    FetchLimits limits;
    // One byte less than the body, the tightest limit that still fails. Below, a limit equal to
    // the size is accepted, so the limit is inclusive.
    limits.max_body_bytes = kTwoSets.size() - 1;
    // With a declared length curl refuses early; without one the running total trips the limit.
    for (bool with_length : {true, false}) {
        CannedHttpServer server({{"*", http_response(200, kTwoSets, with_length)}});
        EXPECT_EQ(failure_of(run_fetch(server.url("/tle"), limits)),
                  "the download exceeded the limit of " + std::to_string(limits.max_body_bytes) + " bytes")
            << "with_length=" << with_length;
    }
    limits.max_body_bytes = kTwoSets.size();
    CannedHttpServer server({{"*", http_response(200, kTwoSets, false)}});
    EXPECT_TRUE(std::holds_alternative<FetchedTles>(run_fetch(server.url("/tle"), limits))) << "exactly at the limit";
}

TEST(TleFetch, SourceThatNeverAnswersHitsTheTimeLimit) {
    CannedHttpServer server({{"*", std::string()}});
    FetchLimits limits;
    // Shortened for the test, because the server holds the connection open and only this limit
    // ends the fetch.
    limits.total_timeout = std::chrono::milliseconds(500);
    EXPECT_NE(failure_of(run_fetch(server.url("/tle"), limits)).find("timed out"), std::string::npos);
}

TEST(TleFetch, ReadsALocalFile) {
    const FetchResult result = run_fetch("file://" AMBRELIS_TESTDATA_DIR "/visual.tle");
    ASSERT_TRUE(std::holds_alternative<FetchedTles>(result)) << failure_of(result);
    EXPECT_EQ(std::get<FetchedTles>(result).entries.size(), 157u);
    EXPECT_TRUE(std::holds_alternative<FetchFailure>(run_fetch("file://" AMBRELIS_TESTDATA_DIR "/no-such-file.tle")));
}

// A file source is read only when it is a regular file, at once and up to the limit: a FIFO with
// no writer or a device must not hold the download thread, and with it a stop.
TEST(TleFetch, AFileSourceMustBeARegularFileWithinTheLimit) {
    // The process id keeps test runs at the same time apart. Since ids are reused, a directory
    // left by an earlier run is removed first.
    const auto dir = std::filesystem::temp_directory_path() / ("ambrelis-fetch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // fetch that opened it in that way would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::ofstream(dir / "two sets.tle") << kTwoSets;
    struct Case {
        std::string url;
        std::string failure;  // empty: read
    };
    // The %20 has to be decoded to find the file with a space in its name, and localhost as host
    // means the same as no host. Messages name the decoded path, not the URL.
    const Case cases[] = {
        {"file://" + (dir / "two%20sets.tle").string(), ""},
        {"file://localhost" + (dir / "two%20sets.tle").string(), ""},
        {"file://" + (dir / "fifo").string(), (dir / "fifo").string() + ": not a regular file"},
        {"file:///dev/zero", "/dev/zero: not a regular file"},
        {"file://" + dir.string(), dir.string() + ": not a regular file"},
    };
    for (const Case& c : cases) {
        const FetchResult result = run_fetch(c.url);
        if (c.failure.empty()) {
            EXPECT_EQ(names_of(result).size(), 2u) << c.url << failure_of(result);
        } else {
            EXPECT_EQ(failure_of(result), c.failure) << c.url;
        }
    }
    FetchLimits limits;
    limits.max_body_bytes = kTwoSets.size() - 1;
    const FetchResult too_large = run_fetch("file://" + (dir / "two%20sets.tle").string(), limits);
    EXPECT_EQ(failure_of(too_large), (dir / "two sets.tle").string() + ": larger than the limit of " +
                                         std::to_string(kTwoSets.size() - 1) + " bytes");
    std::filesystem::remove_all(dir);
}

TEST(TleFetch, BadOrDisallowedUrlIsAFailure) {
    // An unclosed IPv6 bracket, an empty URL, and two schemes that curl may know but the fetch
    // does not allow. The wording is left open here; it only has to be there.
    for (const char* url : {"http://[::1/tle", "", "ftp://127.0.0.1/tle", "gopher://127.0.0.1/"}) {
        const FetchResult result = run_fetch(url);
        EXPECT_TRUE(std::holds_alternative<FetchFailure>(result)) << url;
        EXPECT_FALSE(failure_of(result).empty()) << url;
    }
}

// libcurl is loaded at the first download. A file that cannot be loaded, or a library without
// libcurl's functions, is refused with a reason that names it, never a crash.
TEST(CurlLibrary, AFileThatIsNotAUsableLibcurlIsRefusedWithItsName) {
    // The first file cannot be loaded at all, so the expected text ends where the system's own
    // reason begins. The second is a real library that loads but lacks the first function looked
    // for. Only the start of each message is compared.
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"libambrelis-no-such-library.so.4", "libambrelis-no-such-library.so.4 could not be loaded: "},
        {"libm.so.6", "libm.so.6 could not be loaded: it has no curl_global_init"},
    };
    for (const auto& c : cases) {
        const auto loaded = load_curl_library(c.file);
        ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << c.file;
        EXPECT_EQ(std::get<std::string>(loaded).rfind(c.reason, 0), 0u) << std::get<std::string>(loaded);
    }
    const auto real = curl_library();
    ASSERT_TRUE(std::holds_alternative<const CurlLibrary*>(real)) << std::get<std::string>(real);
    // The same pointer on a second call shows that the library is loaded once and then shared.
    EXPECT_EQ(std::get<const CurlLibrary*>(curl_library()), std::get<const CurlLibrary*>(real));
}

}  // namespace
}  // namespace ambrelis::kiosk
