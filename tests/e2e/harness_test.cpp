// Checks of the test harness itself, where a fault would make other tests pass or fail wrongly:
// the fake wall clock, the event-stream reader with the chunked decoder, and log-line parsing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/http_client.hpp"
#include "support/local_http_server.hpp"
#include "support/log_line.hpp"
#include "support/server_process.hpp"
#include "support/sse_reader.hpp"

namespace ambrelis::e2e {
namespace {

// Runs the probe program and returns its "name value" lines.
std::map<std::string, double> run_probe(std::vector<std::string> environment) {
    const auto dir = make_temp_dir("ambrelis-probe");
    // The probe writes to files in its own directory. They are read after it has exited, when the
    // output is whole, and before the directory is removed.
    ProcessLaunch launch{AMBRELIS_WALL_CLOCK_PROBE, {}, std::move(environment), dir, dir / "out", dir / "err"};
    ChildProcess probe = ChildProcess::spawn(through_emulator(std::move(launch)));
    const auto status = probe.wait_for_exit(milliseconds(10000));
    const std::string output = read_text_file(dir / "out");
    std::filesystem::remove_all(dir);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns a map.
    EXPECT_EQ(status, 0) << output;
    std::map<std::string, double> values;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        // For a last line without "\n", end is npos and the length runs past the text; substr cuts
        // it to what is left, and start is then set to the size to end the loop.
        const std::string line = output.substr(start, end - start);
        const std::size_t space = line.find(' ');
        // A line "time 946728000" gives values["time"] = 946728000. A line without a space is
        // handed to stod whole, which throws if it does not begin with a number.
        values[line.substr(0, space)] = std::stod(line.substr(space + 1));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return values;
}

TEST(FakeWallClock, FreezesEveryWallClockCallAndLeavesTimersRunning) {
    // LD_PRELOAD makes the dynamic linker look in this library before libc, so the probe needs no
    // change to see the fake time.
    auto values = run_probe(
        {"LD_PRELOAD=" + fake_wall_clock_library().string(), std::string(kWallClockEnvVar) + "=946728000.25"});
    for (const char* name :
         {"system_clock", "clock_gettime_realtime", "clock_gettime_realtime_coarse", "gettimeofday"}) {
        // The quarter second shows that fractions get through, and it is exact in binary. A name
        // the probe did not print reads as 0 from the map and fails here.
        EXPECT_DOUBLE_EQ(values[name], 946728000.25) << name;
    }
    // time() counts whole seconds, so the .25 is dropped.
    EXPECT_EQ(values["time"], 946728000.0);
    // The monotonic clock has to go on running; if it stood still too, timers and timeouts in the
    // server would not fire.
    EXPECT_EQ(values["monotonic_advanced"], 1.0);
    EXPECT_EQ(values["steady_timer_fired"], 1.0);
}

TEST(FakeWallClock, PassesThroughWithoutTheVariable) {
    // Taken before the probe starts. The 60 s margin below is well above the 10 s that run_probe
    // waits for the program.
    const double now = static_cast<double>(std::time(nullptr));
    // The variable holds text that is not a number, and the clocks must then give the real time.
    auto values = run_probe(
        {"LD_PRELOAD=" + fake_wall_clock_library().string(), std::string(kWallClockEnvVar) + "=not-a-number"});
    for (const char* name : {"system_clock", "clock_gettime_realtime", "gettimeofday", "time"}) {
        EXPECT_NEAR(values[name], now, 60.0) << name;
    }
    EXPECT_EQ(values["steady_timer_fired"], 1.0);
}

TEST(FakeWallClock, AppliesToTheServerLogAndLeavesItServing) {
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    options.log_level = "info";
    ServerProcess server = ServerProcess::start(options);
    EXPECT_EQ(server.get("/api/v1/health").status, 200);
    const auto lines = server.log_lines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests for a prefix: it can match at the start of the line and nowhere
    // else. The stamp is the same to the microsecond on each line because the clock is frozen.
    for (const auto& line : lines) EXPECT_EQ(line.rfind("2000-01-01T12:00:00.000000Z ", 0), 0u) << line;
}

// Serves one connection on 127.0.0.1 by a script: after the request head, each step waits and
// then writes its bytes.
class ScriptedServer {
public:
    struct Step {
        milliseconds delay;
        std::string bytes;
    };

    // Binds and listens before the thread is started, so a client may connect as soon as the
    // constructor returns. A failure in bind, listen or getsockname throws.
    explicit ScriptedServer(std::vector<Step> steps) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is still 0 here, which asks the kernel for a free one; getsockname
        // then writes the chosen port back into address.
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 1) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
        // The thread owns the steps but reaches the listener through this, so the object must stay
        // where it is until the thread has ended.
        thread_ = std::thread([this, steps = std::move(steps)] {
            // The connection closes when this lambda returns, so the client sees the end of the
            // stream after the last step.
            Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                // Each read may take up to 5 s. An end, error or timeout before the blank line
                // drops the script without sending a step.
                if (read_some(connection.get(), request, Clock::now() + milliseconds(5000)) <= 0) return;
            }
            for (const auto& step : steps) {
                std::this_thread::sleep_for(step.delay);
                write_all(connection.get(), step.bytes);
            }
        });
    }
    // Joining lets the script finish while listener_ is still open; destroying a running
    // std::thread would end the program. A client must have connected by now, or the thread is
    // still waiting in accept4 and this blocks.
    ~ScriptedServer() { thread_.join(); }
    int port() const { return port_; }

private:
    Fd listener_;
    int port_ = 0;
    std::thread thread_;
};

// Writes one HTTP chunk: the size in hex, the bytes, and a line end after both. "data: first\n\n"
// has 13 bytes, so its size line is "d". The data must not be empty, since a chunk of size 0 ends
// the body.
std::string chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ntransfer-encoding: chunked\r\n\r\n";

TEST(SseReader, SplitsBlocksAcrossChunkBoundariesAndLineEndStyles) {
    // Chunks cut through field names and through a "\r" "\r\n" blank line; sent in 7-byte pieces.
    const std::string raw = kStreamHead + chunk(":\n\neve") + chunk("nt: sky\ndata: {\"a\":1}\r") +
                            chunk("\r\n\ndata: one\r\ndata: two\r\n\r\n") + "0\r\n\r\n";
    std::vector<ScriptedServer::Step> steps;
    // Cutting at every seventh byte also splits the response head and the chunk size lines, not
    // just the events. The short delay helps the pieces arrive in separate reads.
    for (std::size_t i = 0; i < raw.size(); i += 7) steps.push_back({milliseconds(2), raw.substr(i, 7)});
    ScriptedServer server(std::move(steps));

    SseReader reader = SseReader::open(server.port(), "/stream");
    EXPECT_EQ(reader.head().status, 200);
    EXPECT_EQ(reader.head().header("Content-Type"), "text/event-stream");
    // next_block also hands out blocks that hold nothing but comments, while next_event skips
    // them. The line ":" counts as one comment with empty text.
    auto block = reader.next_block(milliseconds(5000));
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->is_comment_only());
    EXPECT_EQ(block->comments, std::vector<std::string>{""});
    // The field name arrives as "eve" and "nt" in two chunks. The "\r" ends the data line and the
    // "\r\n" after it is the blank line; the further "\n" must not yield an empty event.
    block = reader.next_event(milliseconds(5000));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->event, "sky");
    EXPECT_EQ(block->data, "{\"a\":1}");
    block = reader.next_event(milliseconds(5000));
    ASSERT_TRUE(block);
    // A block without an event field leaves the name empty, and its two data lines are joined by
    // "\n".
    EXPECT_EQ(block->event, "");
    EXPECT_EQ(block->data, "one\ntwo");
    // An empty result can mean a timeout or the end of the stream; ended() tells them apart, here
    // after the zero chunk.
    EXPECT_FALSE(reader.next_event(milliseconds(5000)));
    EXPECT_TRUE(reader.ended());
}

TEST(SseReader, TimesOutWithoutEndingTheStream) {
    // The second step comes 1500 ms after the first, so the 200 ms wait below falls into the gap
    // and the 5000 ms wait reaches past it.
    ScriptedServer server({{milliseconds(0), kStreamHead + chunk("data: first\n\n")},
                           {milliseconds(1500), chunk(": keep-alive\n\ndata: second\n\n") + "0\r\n\r\n"}});
    SseReader reader = SseReader::open(server.port(), "/");
    auto block = reader.next_event(milliseconds(1000));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->data, "first");
    EXPECT_FALSE(reader.next_event(milliseconds(200)));
    // A timeout must leave the reader usable, as the next call goes on to read the second event.
    EXPECT_FALSE(reader.ended());
    block = reader.next_event(milliseconds(5000));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->data, "second");
    // The keep-alive comment was passed over by next_event but is still counted.
    EXPECT_EQ(reader.comment_blocks_skipped(), 1u);
    EXPECT_FALSE(reader.next_event(milliseconds(5000)));
    EXPECT_TRUE(reader.ended());
}

TEST(LocalHttpServer, RecordsRequestsAndAnswersWithTheHandler) {
    LocalHttpServer source([](const LocalRequest& request) {
        return LocalResponse{request.target == "/missing" ? 404 : 200, "body of " + request.target, {}};
    });
    const HttpResponse found = http_get(source.port(), "/tle.txt");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body, "body of /tle.txt");
    EXPECT_EQ(http_request(source.port(), {"POST", "/missing", {}, "payload"}).status, 404);
    // Both requests must be on record before the list is copied, since requests[1] is read without
    // a check of its size.
    ASSERT_TRUE(source.wait_for_requests(2, milliseconds(1000)));
    const auto requests = source.requests();
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "payload");
    EXPECT_EQ(source.url("/x"), "http://127.0.0.1:" + std::to_string(source.port()) + "/x");
}

TEST(LogLine, TakesApartTheServerLineFormat) {
    // INFO is padded to five characters, hence the two spaces before it, which must not end up in
    // the level. The dash in the message is a multi-byte character and has to come through whole.
    const std::string line = "2000-01-01T12:00:00.000000Z  INFO ambrelis_pi_kiosk: no config file — using defaults";
    const auto parsed = parse_log_line(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->timestamp, "2000-01-01T12:00:00.000000Z");
    EXPECT_EQ(parsed->level, "INFO");
    EXPECT_EQ(parsed->target, "ambrelis_pi_kiosk");
    EXPECT_EQ(parsed->message, "no config file — using defaults");
    EXPECT_EQ(parsed->fields, "");

    // The message stops before the first name=value pair. In a quoted value the escapes are
    // undone, so \" gives a quote and \n a line end; spaces inside the quotes do not end the
    // value.
    const std::string fields =
        "2000-01-01T12:00:00.000000Z  WARN ambrelis_pi_kiosk: skipping TLE name=\"A \\\"B\\\" C\\n\" count=3 x=y";
    EXPECT_EQ(parse_log_line(fields)->message, "skipping TLE");
    EXPECT_EQ(log_field(fields, "name"), "A \"B\" C\n");
    EXPECT_EQ(log_field(fields, "count"), "3");
    EXPECT_EQ(log_field(fields, "x"), "y");
    // A missing field gives nullopt, which keeps it distinct from a field with an empty value.
    EXPECT_EQ(log_field(fields, "absent"), std::nullopt);
}

}  // namespace
}  // namespace ambrelis::e2e
