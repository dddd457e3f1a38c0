// Signals other than the stop signals, through the real binary: SIGHUP and SIGUSR1 are logged and
// change nothing, and a log written to a pipe whose reader has gone does not end the server.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "support/log_line.hpp"
#include "support/server_process.hpp"
#include "support/socket.hpp"

namespace ambrelis::e2e {
namespace {

TEST(Signals, HangUpAndUserSignalsAreLoggedAndIgnored) {
    ServerProcess server = ServerProcess::start();
    for (const auto& [signal_number, name] : {std::pair{SIGHUP, "SIGHUP"}, std::pair{SIGUSR1, "SIGUSR1"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::kill(server.pid(), signal_number), 0);
        const auto line = server.wait_for_log({"WARN", "signal ignored", name});
        ASSERT_TRUE(line);
        EXPECT_EQ(log_field(*line, "signal"), name);
        EXPECT_EQ(server.get("/api/v1/health").status, 200);
    }
    // Twice: the second of a kind is caught as the first was.
    ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
    ASSERT_TRUE(server.wait_for_log({"signal ignored"}));
    EXPECT_EQ(server.get("/api/v1/health").status, 200);
    EXPECT_TRUE(server.running());
    EXPECT_TRUE(server.log_lines_with({"shutting down"}).empty());
}

TEST(Signals, ALogPipeWhoseReaderHasGoneDoesNotEndTheServer) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    ServerOptions options;
    options.output_fd = write_end.get();
    options.log_level = "debug";  // a line for every request
    ServerProcess server = ServerProcess::start(options);
    write_end.reset();
    read_end.reset();  // the reader exits: the next log line meets a broken pipe
    for (int i = 0; i < 3; ++i) EXPECT_EQ(server.get("/api/v1/health").status, 200);
    EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace ambrelis::e2e
