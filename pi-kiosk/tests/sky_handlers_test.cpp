// The snapshot endpoint, the live stream and the TLE count, in process.
#include <utility>

#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "support/run_to_completion.hpp"

#include "api/sky.hpp"
#include "api/sky_stream.hpp"
#include "api/tle_refresh.hpp"
#include "files/unique_fd.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk::api {
namespace {

namespace asio = boost::asio;

// The handlers' state and its snapshot channel's sender, which in the server the sky loop holds.
struct StateWithSender {
    // The receiving end of the channel sits inside the state, so handlers read whatever was last
    // sent through `sky_tx` without holding the sender themselves.
    AppState state;
    LatestValueSender<PublishedSkyPtr> sky_tx;
};

// The channel starts with a null snapshot, which is how handlers tell "nothing published yet" from
// an empty sky. The catalogue starts empty too.
StateWithSender make_state_with_sender() {
    auto [sky_tx, sky_rx] = make_latest_value_channel<PublishedSkyPtr>(nullptr);
    return {AppState{.observer = core::Observer::atlanta(),
                     .tles = make_tle_catalog(),
                     .sky_rx = std::move(sky_rx),
                     .max_stars = 40},
            std::move(sky_tx)};
}

// The sender dies with the temporary, so no snapshot can ever arrive in this state. It suits tests
// that look at a response without driving a stream to its next event.
AppState make_state() { return make_state_with_sender().state; }

// A snapshot told apart by its tle_count.
PublishedSkyPtr snapshot(std::size_t tle_count) {
    // One named body, two empty lists and the count, so that snapshots differ in nothing but
    // `tle_count` and a test can name the one it expects.
    SkyState sky{core::Observer::atlanta(), {{"Moon", 38.8, 145.9}}, {}, {}, tle_count};
    return publish_sky(std::move(sky));
}

// The null start value must become a bare 503: no body alternative other than monostate, and no
// content type that would announce one.
TEST(GetSky, ServiceUnavailableWithNothingBeforeTheFirstSnapshot) {
    const AppState state = make_state();
    const http::Response response = get_sky(state);
    EXPECT_EQ(response.status, http::Status::service_unavailable);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(response.body));
    EXPECT_EQ(response.headers.find(http::Field::content_type), response.headers.end());
}

// Comparing addresses rather than text is the point here: equal text would also pass if the
// handler had copied or rendered the JSON again.
TEST(GetSky, SendsThePublishedSortedBytesWithoutCopyingThem) {
    const auto [state, sky_tx] = make_state_with_sender();
    const PublishedSkyPtr published = snapshot(3);
    sky_tx.send(published);
    const http::Response response = get_sky(state);
    EXPECT_EQ(response.status, http::Status::ok);
    EXPECT_EQ(response.headers[http::Field::content_type], "application/json");
    const auto* bytes = std::get_if<http::SharedBytes>(&response.body);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->get(), &published->sorted_json);
}

// A snapshot large enough for its body to go from a memory file, told apart by its tle_count.
PublishedSkyPtr large_snapshot(std::size_t tle_count) {
    // With 1000 bodies the text passes 32 KiB as soon as each one takes about 33 bytes (32768 /
    // 1000), which the caller asserts before it relies on the file.
    SkyState sky{core::Observer::atlanta(), {}, {}, {}, tle_count};
    for (int i = 0; i < 1000; ++i) sky.celestials.push_back({"Body " + std::to_string(i), 10.0 + i * 0.01, 20.0});
    return publish_sky(std::move(sky));
}

// `pread` reads from offset 0 and leaves the file's own offset alone, so a check here cannot
// disturb another reader of the same descriptor. One call takes at most 1 MiB; an error gives an
// empty string, which then fails the caller's comparison.
std::string file_text(const UniqueFd& file) {
    std::string text(1 << 20, '\0');
    const ssize_t n = ::pread(file.get(), text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

// Each thread keeps the snapshot it last answered with: a newer one, or the same thread answering
// for another server's channel, must never get the kept bytes (nor the kept file).
TEST(GetSky, AlwaysAnswersWithTheNewestSnapshotOfItsOwnChannel) {
    const auto [first, first_tx] = make_state_with_sender();
    const auto [second, second_tx] = make_state_with_sender();
    // Copies the bytes out before the response goes. Any other kind of body gives an empty string,
    // which equals no rendered snapshot, so a 503 cannot pass for an answer.
    const auto body_of = [](const AppState& state) {
        const http::Response response = get_sky(state);
        const auto* bytes = std::get_if<http::SharedBytes>(&response.body);
        return bytes != nullptr ? std::string(**bytes) : std::string();
    };

    // The first request makes this thread keep `three`; the second one may be answered from what
    // was kept and must give the same bytes. The other channel, still empty, must then answer 503
    // although the thread holds a snapshot.
    const PublishedSkyPtr three = snapshot(3);
    first_tx.send(three);
    EXPECT_EQ(body_of(first), three->sorted_json);
    EXPECT_EQ(body_of(first), three->sorted_json);
    EXPECT_EQ(get_sky(second).status, http::Status::service_unavailable);
    const PublishedSkyPtr seven = snapshot(7);
    second_tx.send(seven);  // the same version number as `three` in its channel
    EXPECT_EQ(body_of(second), seven->sorted_json);
    const PublishedSkyPtr five = snapshot(5);
    // Switching back and forth on one thread: `first` must move on to `five`, while `second` must
    // still answer `seven` after it.
    first_tx.send(five);
    EXPECT_EQ(body_of(first), five->sorted_json);
    EXPECT_EQ(body_of(second), seven->sorted_json);

    // Two large snapshots in a row, because the second must replace the kept file as well as the
    // kept bytes. With one round, a file left over from an earlier snapshot would go unnoticed.
    for (const std::size_t count : {11u, 13u}) {
        const PublishedSkyPtr large = large_snapshot(count);
        // Guards the checks below: a body that fell under this size would no longer test the path
        // through the file.
        ASSERT_GE(large->sorted_json.size(), 32u * 1024);
        first_tx.send(large);
        const http::Response response = get_sky(first);
        const auto* bytes = std::get_if<http::SharedBytes>(&response.body);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes->get(), &large->sorted_json);
        ASSERT_NE(response.body_file, nullptr);
        EXPECT_EQ(file_text(*response.body_file), large->sorted_json) << count;
    }
}

// A stream writer that records what is sent. While `hold` is set, a send waits until release().
class RecordingWriter final : public http::StreamWriter {
public:
    // The timer is bound to the same context as the stream, so a held send resumes in the test's
    // own `poll()` calls and no second thread is involved.
    explicit RecordingWriter(asio::io_context& io) : io_(io), gate_(io) {}

    // Passes a copy of the text into the coroutine's frame, so the frame does not depend on the
    // caller's `bytes` staying alive while the send is held.
    asio::awaitable<bool> send(http::SharedBytes bytes) override { return record(this, *bytes); }
    bool connected() const override { return open; }
    asio::any_io_executor get_executor() const override { return io_.get_executor(); }

    // `hold` is cleared first, so sends that follow pass straight through. Cancelling only queues
    // the waiting send; it goes on when the caller next polls the context.
    void release() {
        hold = false;
        gate_.cancel();
    }

    // tle_count of each "sky" event sent, in order.
    std::vector<std::size_t> counts() const {
        // The key with its quotes and colon is 12 characters long, so the number starts at `at +
        // 12`, and `stoul` stops at the first character that is no digit: `"tle_count":3}` gives
        // 3. Searching from the end finds the last occurrence.
        std::vector<std::size_t> out;
        for (const auto& frame : frames) {
            const auto at = frame.rfind("\"tle_count\":");
            out.push_back(std::stoul(frame.substr(at + 12)));
        }
        return out;
    }

    std::vector<std::string> frames;
    bool hold = false;
    bool open = true;

private:
    // The frame is recorded before the wait, so a held send already shows up in `frames`. `open`
    // is read after it, so a client that leaves during the wait is reported as gone.
    static asio::awaitable<bool> record(RecordingWriter* self, std::string bytes) {
        self->frames.push_back(std::move(bytes));
        if (self->hold) {
            // A time that is never reached: nothing but the cancel in `release()` ends this wait.
            // The cancel arrives as an error, which `redirect_error` catches; with plain
            // `use_awaitable` it would throw out of the send.
            self->gate_.expires_at(asio::steady_timer::time_point::max());
            boost::system::error_code ignored;
            co_await self->gate_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        co_return self->open;
    }

    asio::io_context& io_;
    asio::steady_timer gate_;
};

// Members are built in the order they are declared, so `io` has to come before the writer, whose
// timer is made from it; it is also destroyed after the writer for the same reason.
struct StreamRun {
    asio::io_context io;
    StateWithSender channel = make_state_with_sender();
    std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>(io);
    bool ended = false;

    // `poll()` runs what is ready and returns instead of blocking, so afterwards the stream is
    // parked at its first wait. The completion handler sets `ended` whether the stream returned or
    // threw.
    void start() {
        asio::co_spawn(io, send_sky_events(channel.state.sky_rx, http::StreamSink(writer)),
                       [this](std::exception_ptr) { ended = true; });
        io.poll();
    }
    // Polling right after the send lets the stream react to this snapshot before the next one
    // replaces it in the channel.
    void publish(std::size_t tle_count) {
        channel.sky_tx.send(snapshot(tle_count));
        io.poll();
    }
};

TEST(SkyStream, ResponseHeadAndKeepAlive) {
    const http::Response response = sky_stream(make_state());
    EXPECT_EQ(response.status, http::Status::ok);
    EXPECT_EQ(response.headers[http::Field::content_type], "text/event-stream");
    EXPECT_EQ(response.headers[http::Field::cache_control], "no-cache");
    EXPECT_EQ(response.headers["X-Accel-Buffering"], "no");
    const auto* body = std::get_if<http::StreamBody>(&response.body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->keep_alive_interval, std::chrono::seconds(15));
    // A line that starts with a colon is a comment in the event stream format: it keeps the
    // connection busy without reaching the page as an event.
    EXPECT_EQ(body->keep_alive_text, ":\n\n");
}

TEST(SkyStream, SendsTheCurrentSnapshotAtOnceThenEachNewOneAsItsPreRenderedEvent) {
    StreamRun run;
    const PublishedSkyPtr first = snapshot(1);
    run.channel.sky_tx.send(first);
    run.start();
    ASSERT_EQ(run.writer->frames.size(), 1u);
    EXPECT_EQ(run.writer->frames[0], first->stream_event);
    EXPECT_EQ(run.writer->frames[0].rfind("event: sky\ndata: {\"observer\":", 0), 0u);
    // A further poll with nothing published must not send the current snapshot a second time.
    run.io.poll();
    EXPECT_EQ(run.writer->counts(), (std::vector<std::size_t>{1}));  // waits for something new
    run.publish(2);
    run.publish(3);
    EXPECT_EQ(run.writer->counts(), (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_FALSE(run.ended);
}

// The channel's null start value must be skipped, not rendered as an event; the first frame is the
// first real snapshot.
TEST(SkyStream, SendsNothingBeforeTheFirstSnapshot) {
    StreamRun run;
    run.start();
    EXPECT_TRUE(run.writer->frames.empty());
    run.publish(7);
    EXPECT_EQ(run.writer->counts(), (std::vector<std::size_t>{7}));
}

TEST(SkyStream, ASlowClientGetsOnlyTheNewestSnapshotNextAndTheStreamEndsWhenItGoes) {
    StreamRun run;
    run.start();
    // With the gate closed, event 1 stays in the writer while 2 and then 3 go into a channel that
    // keeps one value. After the release the stream finds 3 and never sees 2.
    run.writer->hold = true;
    run.publish(1);  // being sent, the client does not read
    run.publish(2);
    run.publish(3);
    EXPECT_EQ(run.writer->counts(), (std::vector<std::size_t>{1}));
    run.writer->release();
    run.io.poll();
    EXPECT_EQ(run.writer->counts(), (std::vector<std::size_t>{1, 3}));

    // From now on the writer answers false. The gate is open since `release()`, so nothing delays
    // that answer and the stream has ended by the time this publish returns.
    run.writer->open = false;
    run.publish(4);
    EXPECT_TRUE(run.ended);
}

// The sky loop's publish function holds the channel's only sender: when the loop (and with it the
// function) goes, a stream waiting for the next snapshot ends instead of waiting for ever.
TEST(SkyStream, EndsWhenThePublishFunctionGoes) {
    StreamRun run;
    // The sender moves out of `run.channel`, so `run.publish()` must not be used in this test. The
    // optional lets the function be destroyed at a chosen moment while the stream stays parked.
    std::optional<std::function<void(SkyState)>> publish(sky_publisher(std::move(run.channel.sky_tx)));
    run.start();
    (*publish)(SkyState{core::Observer::atlanta(), {}, {}, {}, 5});
    run.io.poll();
    EXPECT_EQ(run.writer->counts(), (std::vector<std::size_t>{5}));
    EXPECT_FALSE(run.ended);
    publish.reset();
    run.io.poll();
    EXPECT_TRUE(run.ended);
}

// Two sets from tests/data/visual.tle.
constexpr const char* kTwoSets =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   26234.50053383  .00009133  00000+0  17025-3 0  9997\n"
    "2 25544  51.6331 331.8814 0007668  72.6488 287.5339 15.49570248582031\n"
    "HST\n"
    "1 20580U 90037B   26234.62763700  .00005984  00000+0  18408-3 0  9991\n"
    "2 20580  28.4738 346.2416 0002063 150.3073 209.7640 15.31421310798761\n";

// The guard lives until the coroutine ends, so readers see either the old list or the whole new
// one.
asio::awaitable<void> replace_list(TleCatalog tles, TleList list) {
    auto guard = co_await tles->write();
    *guard = std::move(list);
}

TEST(RefreshTle, CountsTheCatalogueWithoutChangingIt) {
    const AppState state = make_state();
    asio::io_context io;
    auto answer = [&] { return test_support::run_to_completion(io, refresh_tle(state.tles)); };
    http::Response response = answer();
    EXPECT_EQ(response.status, http::Status::ok);
    EXPECT_EQ(response.headers[http::Field::content_type], "application/json");
    EXPECT_EQ(std::get<std::string>(response.body), R"({"tle_count":0})");

    auto list = parse_tle_text(kTwoSets).entries;
    ASSERT_EQ(list.size(), 2u);
    asio::co_spawn(io, replace_list(state.tles, std::move(list)), asio::detached);
    io.run();
    // A context that ran out of work stays stopped, and a stopped context runs nothing until
    // `restart()`.
    io.restart();
    EXPECT_EQ(std::get<std::string>(answer().body), R"({"tle_count":2})");
    // Asked twice to show that answering neither adds to the list nor empties it.
    EXPECT_EQ(std::get<std::string>(answer().body), R"({"tle_count":2})");
}

}  // namespace
}  // namespace ambrelis::kiosk::api
