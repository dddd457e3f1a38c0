// Connection handling over real sockets: keep-alive, HEAD, body kinds, streams, bad requests and
// the request logging layer.
#include <utility>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "http_test_server.hpp"
#include "log/log.hpp"

namespace ambrelis::kiosk::http {
namespace {

using bhttp::field;
using bhttp::verb;
using testing::fetch;
using testing::TestClient;
using testing::TestServer;
using namespace std::chrono_literals;

// Suspends the coroutine instead of blocking, so the server's threads stay free for other
// connections. The timer lives in the coroutine frame until the wait is over.
asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Sends each piece after a short pause.
asio::awaitable<void> send_pieces(StreamSink sink, std::vector<std::string> pieces) {
    // The reference stays valid across the suspensions because the vector was passed by value and
    // belongs to this frame.
    for (auto& piece : pieces) {
        co_await pause_for(20ms);
        if (!co_await sink.send(piece)) co_return;
    }
}

// Sends one piece, stays quiet long enough for several keep-alives, then sends another.
asio::awaitable<void> quiet_between(StreamSink sink) {
    co_await sink.send("first\n");
    // Longer than three of the 100 ms intervals that the /quiet route sets.
    co_await pause_for(350ms);
    co_await sink.send("last\n");
}

// Sends until the client has gone, then reports how it noticed.
asio::awaitable<void> send_until_gone(StreamSink sink, std::shared_ptr<std::promise<bool>> done) {
    bool send_failed = false;
    // At most 500 rounds of 10 ms, about 5 seconds of pauses. A departure that goes unnoticed
    // therefore normally reports false within the 10 seconds the test waits.
    for (int i = 0; i < 500 && !send_failed; ++i) {
        send_failed = !co_await sink.send("tick\n");
        co_await pause_for(10ms);
    }
    // True needs both signs: a send that failed and a sink that says it is no longer connected. A
    // promise takes one value, so /endless can be requested once per fixture.
    done->set_value(send_failed && !sink.connected());
}

// A body of several MiB (more than a loopback socket takes at once) whose bytes tell where they
// belong, so that a reply cut short, reordered or taken from another body does not compare equal.
std::string large_body(std::string_view tag) {
    // The tag fills the body and every 1000th byte is then overwritten with a letter for its
    // position: offset 0 gets 'a', 1000 gets 'b', 27000 gets 'b' again (27 % 26 = 1). The length
    // does not depend on the tag, and the odd 3 bytes keep it off a round block size.
    std::string body(4 * 1024 * 1024 + 3, tag.empty() ? '-' : tag.front());
    for (std::size_t i = 0; i < body.size(); i += 1000) body[i] = static_cast<char>('a' + (i / 1000) % 26);
    return body;
}

// Sets the producer alone; a route that wants keep-alives fills in the interval and text on the
// returned body.
StreamBody stream_of(std::function<asio::awaitable<void>(StreamSink)> produce) {
    StreamBody body;
    body.produce = std::move(produce);
    return body;
}

// Each test gets a new fixture object, and so its own server, port and routes. Tests pick a
// behaviour by path: whole bodies, shared bytes, or streams produced by the coroutines above.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be set before the routes below, since their handlers copy the pointer when they
        // are created. The large document already exists through its member initialiser.
        shared_document_ = std::make_shared<const std::string>("{\"shared\":true}");
        Router router;
        router.get("/text",
                   [](const RequestInfo& r) { return Response::text(Status::ok, "hello " + std::string(r.query)); });
        router.get("/shared", [doc = shared_document_](const RequestInfo&) {
            return Response::shared(Status::ok, doc, "application/json");
        });
        router.get("/large-shared", [doc = large_document_](const RequestInfo&) {
            return Response::shared(Status::ok, doc, "application/octet-stream");
        });
        router.get("/large", [](const RequestInfo& r) {  // a new body each time
            // The query is the tag: "/large?a" gives a body filled with 'a'.
            return Response::shared(Status::ok, std::make_shared<const std::string>(large_body(r.query)),
                                    "application/octet-stream");
        });
        router.get("/unavailable", [](const RequestInfo&) { return Response::empty(Status::service_unavailable); });
        router.post("/echo", [](const RequestInfo& r) { return Response::text(Status::ok, r.request->body()); });
        router.get("/pieces", [](const RequestInfo&) {
            StreamBody body = stream_of([](StreamSink sink) {
                return send_pieces(std::move(sink), {"one\n", "two\n", "three\n"});
            });
            body.keep_alive_interval = 500ms;  // pieces come far more often: no keep-alive expected
            body.keep_alive_text = ":\n\n";
            return Response::stream("text/plain", std::move(body));
        });
        router.get("/quiet", [](const RequestInfo&) {
            StreamBody body = stream_of([](StreamSink sink) { return quiet_between(std::move(sink)); });
            body.keep_alive_interval = 100ms;
            body.keep_alive_text = ":\n\n";
            return Response::stream("text/event-stream", std::move(body));
        });
        router.get("/endless", [done = stream_done_](const RequestInfo&) {
            // The lambda is no coroutine itself; it hands the promise by value to send_until_gone,
            // whose frame then shares ownership for as long as it runs.
            return Response::stream(
                "text/plain", stream_of([done](StreamSink sink) { return send_until_gone(std::move(sink), done); }));
        });
        // Comes last, as the router is moved away and the server threads start serving it.
        server_.start(std::move(router));
    }

    // Declared first, so destroyed last: its threads may still run while the members below go.
    // That works because the handlers hold their own shared pointers, not references to the
    // fixture.
    TestServer server_;
    SharedBytes shared_document_;
    SharedBytes large_document_ = std::make_shared<const std::string>(large_body("L"));
    std::shared_ptr<std::promise<bool>> stream_done_ = std::make_shared<std::promise<bool>>();
};

TEST_F(HttpServerTest, KeepAliveCarriesSeveralRequestsOnOneConnection) {
    TestClient client(server_.port());
    const auto first = client.request(verb::get, "/text?a");
    // This POST has an empty body, so the server must find the third request directly behind its
    // headers.
    const auto second = client.request(verb::post, "/echo", {{field::content_type, "text/plain"}});
    const auto third = client.request(verb::get, "/text?b");
    EXPECT_EQ(first.body, "hello a");
    EXPECT_EQ(second.status, 200u);
    EXPECT_EQ(third.body, "hello b");
    EXPECT_EQ(first.header(field::content_length), "7");
    // "<absent>" is what Reply::header() returns for a missing field, so this asks for presence
    // without fixing the value.
    EXPECT_NE(first.header(field::date), "<absent>");
}

TEST_F(HttpServerTest, ConnectionCloseIsHonoured) {
    TestClient client(server_.port());
    // The path has no query, so the text ends after "hello ".
    const auto reply = client.request(verb::get, "/text", {{field::connection, "close"}});
    EXPECT_EQ(reply.body, "hello ");
    EXPECT_EQ(reply.header(field::connection), "close");
    EXPECT_TRUE(client.closed_by_server());
}

TEST_F(HttpServerTest, HeadAnswersLikeGetWithoutBody) {
    TestClient client(server_.port());
    const auto head = client.request(verb::head, "/shared");
    EXPECT_EQ(head.status, 200u);
    // HEAD has to announce the length GET would send, although no body bytes follow.
    EXPECT_EQ(head.header(field::content_length), std::to_string(shared_document_->size()));
    EXPECT_EQ(head.header(field::content_type), "application/json");
    EXPECT_TRUE(head.body.empty());
    // The connection is still in step: the next answer is read correctly.
    EXPECT_EQ(client.request(verb::get, "/shared").body, *shared_document_);
}

TEST_F(HttpServerTest, SharedBytesAreSentWhole) {
    // Three separate connections send the same object, so a reply that altered or used up the
    // shared bytes would show in the next round.
    for (int i = 0; i < 3; ++i) {
        const auto reply = fetch(server_.port(), verb::get, "/shared");
        EXPECT_EQ(reply.body, *shared_document_);
        EXPECT_EQ(reply.header(field::content_type), "application/json");
    }
}

// Large shared bodies go out from a memory file made for each: every reply holds its own body's
// bytes, also when a new body takes the place (and perhaps the address) of one that is gone.
TEST_F(HttpServerTest, LargeSharedBodiesAreSentWhole) {
    TestClient client(server_.port());
    for (const char* target : {"/large-shared", "/large?a", "/large?b", "/large-shared", "/large?a"}) {
        SCOPED_TRACE(target);
        const auto reply = client.request(verb::get, target);
        const std::string_view path(target);
        // "/large?" is 7 characters, so substr(7) leaves the tag, "b" for "/large?b". Comparing
        // inside EXPECT_TRUE keeps a mismatch from printing two bodies of 4 MiB.
        EXPECT_TRUE(reply.body == (path == "/large-shared" ? *large_document_ : large_body(path.substr(7))));
        EXPECT_EQ(reply.header(field::content_length), std::to_string(reply.body.size()));
    }
    const auto head = client.request(verb::head, "/large?c");
    // Any large body will do for the expected length, because all tags give the same size.
    EXPECT_EQ(head.header(field::content_length), std::to_string(large_document_->size()));
    EXPECT_TRUE(head.body.empty());
    EXPECT_TRUE(client.request(verb::get, "/large?d").body == large_body("d")) << "still in step after HEAD";
}

TEST_F(HttpServerTest, StreamedBodyArrivesInChunksAndEnds) {
    TestClient client(server_.port());
    const auto reply = client.request(verb::get, "/pieces");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header(field::transfer_encoding), "chunked");
    EXPECT_EQ(reply.header(field::content_length), "<absent>");
    // The parser has already removed the chunk framing. The exact match also shows that no
    // keep-alive text slipped in, as the pauses are 20 ms against an interval of 500 ms.
    EXPECT_EQ(reply.body, "one\ntwo\nthree\n");
    // The request did not ask for a close, yet a streamed reply ends its connection.
    EXPECT_TRUE(client.closed_by_server());
}

TEST_F(HttpServerTest, StreamSendsKeepAliveOnlyWhileQuiet) {
    const auto reply = fetch(server_.port(), verb::get, "/quiet");
    EXPECT_EQ(reply.header(field::content_type), "text/event-stream");
    // 350 ms of silence with a 100 ms interval: keep-alives between the pieces only.
    const std::string first = "first\n", last = "last\n";
    // The two pieces take 6 + 5 = 11 bytes; anything beyond that must be keep-alive text. Stopping
    // here also keeps the substr() calls below within range.
    ASSERT_GT(reply.body.size(), first.size() + last.size());
    EXPECT_EQ(reply.body.substr(0, first.size()), first);
    EXPECT_EQ(reply.body.substr(reply.body.size() - last.size()), last);
    // With three keep-alives the body is 20 bytes and the middle is the 9 bytes from offset 6. The
    // number is not checked, since it depends on timing; it must only be whole copies of the
    // 3-byte text.
    const std::string middle = reply.body.substr(first.size(), reply.body.size() - first.size() - last.size());
    EXPECT_EQ(middle.size() % 3, 0u) << middle;
    for (std::size_t i = 0; i < middle.size(); i += 3) EXPECT_EQ(middle.substr(i, 3), ":\n\n") << middle;
}

TEST_F(HttpServerTest, ProducerLearnsThatTheClientHasGone) {
    {
        TestClient client(server_.port());
        bhttp::request<bhttp::empty_body> req(verb::get, "/endless", 11);
        req.set(bhttp::field::host, "127.0.0.1");
        // Written by hand because client.request() would go on reading until the reply ends, and
        // this stream keeps sending.
        bhttp::write(client.socket(), req);
        char some[64];
        // Waits for the first bytes of the reply, so the client leaves during an answer and not
        // before it.
        client.socket().read_some(asio::buffer(some));
    }  // the client closes here
    // The shared state keeps the result, so it does not matter whether the producer finished
    // before this call.
    auto future = stream_done_->get_future();
    // Asserted, because get() on a future that is not ready would block the test.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

TEST_F(HttpServerTest, MalformedAndOversizedRequestsAreRefusedAndClosed) {
    {
        TestClient client(server_.port());
        client.send_raw("NOT A REQUEST\r\n\r\n");
        EXPECT_EQ(client.read_reply().status, 400u);
        EXPECT_TRUE(client.closed_by_server());
    }
    {
        TestClient client(server_.port());
        // The request is well formed but carries a 20000-byte field, so the answer is 431 for
        // oversized headers instead of 400.
        client.send_raw("GET /text HTTP/1.1\r\nhost: x\r\nx-big: " + std::string(20000, 'a') + "\r\n\r\n");
        EXPECT_EQ(client.read_reply().status, 431u);
        EXPECT_TRUE(client.closed_by_server());
    }
    // The server goes on serving.
    EXPECT_EQ(fetch(server_.port(), verb::get, "/text").status, 200u);
}

TEST_F(HttpServerTest, Http10ClientsGetKeepAliveOnlyWhenAsked) {
    TestClient client(server_.port());
    client.send_raw("GET /text HTTP/1.0\r\nconnection: keep-alive\r\n\r\n");
    const auto kept = client.read_reply();
    EXPECT_EQ(kept.header(field::connection), "keep-alive");
    // Same connection, now without the header: HTTP/1.0 closes by default, so the first request's
    // wish must not carry over to this one.
    client.send_raw("GET /text HTTP/1.0\r\n\r\n");
    const auto closed = client.read_reply();
    EXPECT_EQ(closed.body, "hello ");
    EXPECT_TRUE(client.closed_by_server());
}

TEST_F(HttpServerTest, OnlyServerErrorsAreLoggedAtTheDefaultLevel) {
    ::unsetenv(log::kLevelEnvVar);
    // Runs after the variable is removed, so that a level set in the developer's shell does not
    // decide the result.
    log::init_from_env();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fetch(server_.port(), verb::get, "/text").status, 200u);
    EXPECT_EQ(fetch(server_.port(), verb::get, "/unavailable").status, 503u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The match stops at "latency=" because the figure after it changes from run to run.
    EXPECT_NE(out.find("ERROR ambrelis_pi_kiosk: response failed classification=\"Status code: 503 Service "
                       "Unavailable\" latency="),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("processing request"), std::string::npos) << out;
    // First and last newline at the same place means there is just one, so the 200 reply left no
    // line of its own.
    EXPECT_EQ(out.find('\n'), out.rfind('\n')) << "exactly one line expected:\n" << out;
}

}  // namespace
}  // namespace ambrelis::kiosk::http
