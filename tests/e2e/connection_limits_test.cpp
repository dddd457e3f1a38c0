// What the server does with slow, silent, greedy and careless clients, through the real binary:
// deadlines on every connection, bodies dropped unread, refused transfer codings, and files
// served from the static directory only.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/socket.hpp"

namespace ambrelis::e2e {
namespace {

namespace fs = std::filesystem;

// Large enough that a client that never reads leaves the server's writes waiting.
const std::string kBigFile(32 * 1024 * 1024, 'x');

// A server whose limits are short enough to watch: 2 s idle, 1 s for a request head, 2 s to take
// one response or event.
class ConnectionLimits : public SharedServerSuite<ConnectionLimits> {
public:
    static ServerOptions options() {
        ServerOptions options;
        options.server_toml =
            "static_dir = \"www\"\nidle_timeout_s = 2\nrequest_head_timeout_s = 1\nsend_timeout_s = 2";
        options.files = {{"www/index.html", "<!doctype html>\n"},
                         {"www/js/app.js", "console.log(1);\n"},
                         {"www/big.bin", kBigFile},
                         {"secret.txt", "outside the static directory\n"}};
        return options;
    }
};

TEST_F(ConnectionLimits, ASlowRequestHeadIsClosedAtItsDeadlineWhileOthersAreServed) {
    HttpConnection slow = HttpConnection::open(server().port());
    const auto start = Clock::now();
    slow.send_raw("GET / HTTP/1.1\r\n");
    bool closed = false;
    for (int i = 0; i < 30 && !closed; ++i) {  // one header byte every 200 ms
        ::send(slow.fd(), "X", 1, MSG_NOSIGNAL);
        EXPECT_EQ(server().get("/api/v1/health").status, 200);
        closed = slow.wait_closed(milliseconds(200));
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(ConnectionLimits, AnIdleConnectionIsClosedBeforeAndBetweenRequests) {
    HttpConnection silent = HttpConnection::open(server().port());
    EXPECT_FALSE(silent.wait_closed(milliseconds(1000))) << "not before the idle time";
    EXPECT_TRUE(silent.wait_closed(milliseconds(3000)));

    HttpConnection kept = HttpConnection::open(server().port());
    EXPECT_EQ(kept.exchange({"GET", "/js/app.js", {}, {}}).status, 200);
    EXPECT_EQ(kept.exchange({"GET", "/js/app.js", {}, {}}).status, 200) << "kept alive";
    EXPECT_TRUE(kept.wait_closed(milliseconds(4000)));
}

TEST_F(ConnectionLimits, AClientThatNeverReadsIsClosedAtTheSendDeadline) {
    HttpConnection greedy = HttpConnection::open(server().port());
    greedy.send({"GET", "/big.bin", {}, {}});
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));  // the server's writes wait, then give up
    std::string received;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    try {
        while (read_some(greedy.fd(), received, deadline) > 0) {
        }
    } catch (const std::exception&) {  // a reset is a close too
    }
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), kBigFile.size()) << "the connection closed before the whole file";
    EXPECT_EQ(server().get("/js/app.js").status, 200);
}

TEST_F(ConnectionLimits, AStreamStaysOpenAsLongAsItsClientReads) {
    HttpConnection stream = HttpConnection::open(server().port());
    stream.send({"GET", "/api/v1/sky/stream", {}, {}});
    ASSERT_EQ(stream.read_head(false).status, 200);
    int events = 0;
    const auto until = Clock::now() + std::chrono::seconds(7);  // past every deadline above
    while (Clock::now() < until) {
        const auto part = stream.read_body_part(milliseconds(5000));
        ASSERT_TRUE(part) << "the stream ended";
        if (part->find("event: sky") != std::string::npos) ++events;
    }
    EXPECT_GE(events, 2);
}

TEST_F(ConnectionLimits, BodiesAreDroppedUnreadUpToTheirLimit) {
    HttpConnection client = HttpConnection::open(server().port());
    const HttpResponse posted = client.exchange({"POST", "/api/v1/tle/refresh", {}, std::string(1024 * 1024, 'b')});
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body, R"({"tle_count":0})");
    EXPECT_EQ(client.exchange({"GET", "/api/v1/health", {}, {}}).status, 200) << "the same connection goes on";

    HttpConnection too_big = HttpConnection::open(server().port());
    too_big.send_raw("POST /api/v1/tle/refresh HTTP/1.1\r\nhost: x\r\ncontent-length: 1048577\r\n\r\n");
    EXPECT_EQ(too_big.read_response(false).status, 413) << "refused at its head, before any of it is read";
    EXPECT_TRUE(too_big.wait_closed(milliseconds(2000)));
}

TEST_F(ConnectionLimits, ATransferCodingThatDoesNotEndInChunkedIsRefused) {
    for (const char* coding : {"chunked, identity", "gzip", "identity"}) {
        SCOPED_TRACE(coding);
        HttpConnection client = HttpConnection::open(server().port());
        client.send_raw(std::string("POST /api/v1/tle/refresh HTTP/1.1\r\nhost: x\r\ntransfer-encoding: ") + coding +
                        "\r\n\r\n0\r\n\r\nGET /api/v1/health HTTP/1.1\r\nhost: x\r\n\r\n");
        EXPECT_EQ(client.read_response(false).status, 400);
        EXPECT_TRUE(client.wait_closed(milliseconds(2000))) << "nothing after it is read as a request";
    }
}

// An HTTP/1.1 request names its host exactly once; HTTP/1.0 may leave it out, never give two.
TEST_F(ConnectionLimits, TheHostHeaderIsRequiredOnce) {
    struct Case {
        const char* head;
        int status;
    };
    const Case cases[] = {
        {"GET /api/v1/health HTTP/1.1\r\n\r\n", 400},
        {"GET /api/v1/health HTTP/1.1\r\nhost: a\r\nHost: b\r\n\r\n", 400},
        {"GET /api/v1/health HTTP/1.1\r\nhost: a\r\nhost: a\r\n\r\n", 400},
        {"GET /api/v1/health HTTP/1.0\r\nhost: a\r\nhost: b\r\n\r\n", 400},
        {"GET /api/v1/health HTTP/1.0\r\n\r\n", 200},
        {"GET /api/v1/health HTTP/1.1\r\nhost: a\r\n\r\n", 200},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.head);
        HttpConnection client = HttpConnection::open(server().port());
        client.send_raw(test_case.head);
        const HttpResponse response = client.read_response(false);
        EXPECT_EQ(response.status, test_case.status);
        if (test_case.status == 400) {
            EXPECT_EQ(response.body, "");
            EXPECT_TRUE(client.wait_closed(milliseconds(2000)));
        }
    }
}

// A client that waits for a go-ahead before sending its body gets it at once, not silence until the
// head deadline; a body over the limit is refused at its head.
TEST_F(ConnectionLimits, AnExpectedContinueIsAnsweredAtOnce) {
    HttpConnection client = HttpConnection::open(server().port());
    client.send_raw(
        "POST /api/v1/tle/refresh HTTP/1.1\r\nhost: x\r\nexpect: 100-Continue\r\ncontent-length: 5\r\n\r\n");
    std::string interim;  // read raw: the client's reader passes over interim answers
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (interim.find("\r\n\r\n") == std::string::npos && read_some(client.fd(), interim, deadline) > 0) {
    }
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    client.send_raw("hello");
    EXPECT_EQ(client.read_response(false).status, 200);
    EXPECT_EQ(client.exchange({"GET", "/api/v1/health", {}, {}}).status, 200) << "the same connection goes on";

    HttpConnection too_big = HttpConnection::open(server().port());
    too_big.send_raw(
        "POST /api/v1/tle/refresh HTTP/1.1\r\nhost: x\r\nexpect: 100-continue\r\ncontent-length: 1048577\r\n\r\n");
    EXPECT_EQ(too_big.read_response(false).status, 413);
    EXPECT_TRUE(too_big.wait_closed(milliseconds(2000)));

    // Without a body nothing is expected: the answer comes as for any request.
    HttpConnection bodiless = HttpConnection::open(server().port());
    bodiless.send_raw("GET /api/v1/health HTTP/1.1\r\nhost: x\r\nexpect: 100-continue\r\n\r\n");
    EXPECT_EQ(bodiless.read_response(false).status, 200);
}

TEST_F(ConnectionLimits, ClientMistakesAreClientErrorsWithoutErrorLines) {
    const std::string long_segment(300, 'a');
    EXPECT_EQ(server().get("/" + long_segment).status, 404);
    EXPECT_EQ(server().get("/js/" + long_segment + "/x.js").status, 404);

    const HttpResponse redirect = server().get("//js?v=1");
    EXPECT_EQ(redirect.status, 307);
    EXPECT_EQ(redirect.header("location"), "/js/?v=1") << "a path on this server, never another host";

    EXPECT_EQ(server().get("/js/app.js", {{"if-modified-since", "Fri, 01 Jan 2100 00:00:00 GMT"}}).status, 200)
        << "a date in the future validates nothing";
    EXPECT_EQ(server().get("/js/app.js", {{"if-modified-since", "Sat, 01 Jan 2050 00:00:00 GMT"}}).status, 200);

    EXPECT_TRUE(server().log_lines_with({"Failed to read file"}).empty());
    EXPECT_TRUE(server().log_lines_with({"response failed"}).empty());
}

TEST_F(ConnectionLimits, SymbolicLinksServeOnlyWhatLiesInsideTheDirectory) {
    const fs::path www = server().dir() / "www";
    fs::create_symlink("../secret.txt", www / "up.txt");
    fs::create_symlink("/etc/passwd", www / "passwd");
    fs::create_directory_symlink("..", www / "parent");
    fs::create_symlink("js/app.js", www / "same.js");
    fs::create_directory_symlink("js", www / "scripts");

    EXPECT_EQ(server().get("/up.txt").status, 404);
    EXPECT_EQ(server().get("/passwd").status, 404);
    EXPECT_EQ(server().get("/parent/secret.txt").status, 404);
    EXPECT_EQ(server().get("/same.js").body, "console.log(1);\n");
    EXPECT_EQ(server().get("/scripts/app.js").body, "console.log(1);\n");
}

// SIGTERM (systemd's stop) and SIGINT (Ctrl-C) end the server at once with status 0 and one line,
// open streams included.
TEST(GracefulStop, TerminationSignalsEndTheServerWithStatusZero) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        ServerProcess server = ServerProcess::start();
        HttpConnection stream = HttpConnection::open(server.port());
        stream.send({"GET", "/api/v1/sky/stream", {}, {}});
        ASSERT_EQ(stream.read_head(false).status, 200);
        const auto start = Clock::now();
        ASSERT_EQ(::kill(server.pid(), signal_number), 0);
        EXPECT_EQ(server.wait_for_exit(milliseconds(2000)), 0);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(server.log_lines_with({"INFO", "shutting down"}).size(), 1u);
        EXPECT_TRUE(stream.wait_closed(milliseconds(1000)));
    }
}

// Out of descriptors, the accept loop pauses and logs at most about once a second; once
// descriptors are free again it serves at once.
TEST(DescriptorExhaustion, AcceptPausesQuietlyAndServesAgainOnceDescriptorsFreeUp) {
    ServerProcess server = ServerProcess::start();
    ASSERT_EQ(server.get("/api/v1/health").status, 200);
    rlimit original{};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &original), 0);
    // Room for what is open now and nothing more.
    std::size_t open_now = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd")) {
        ++open_now;
    }
    const rlimit tight{open_now, original.rlim_max};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

    std::vector<Fd> waiting;
    for (int i = 0; i < 20; ++i) waiting.push_back(connect_loopback(server.port(), milliseconds(2000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const auto complaints = server.log_lines_with({"ERROR", "accept error"}).size();
    EXPECT_GE(complaints, 1u);
    EXPECT_LE(complaints, 5u) << "about one line a second, no flood";

    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &original, nullptr), 0);
    waiting.clear();
    EXPECT_EQ(server.get("/api/v1/health").status, 200);
}

}  // namespace
}  // namespace ambrelis::e2e
