#pragma once
// Starts the real server binary for an end-to-end test.
//
// Each server gets a fresh temporary directory as its working directory, a configuration file
// there (named by AMBRELIS_CONFIG) that binds a free loopback port, a clean environment, and its
// standard output (the log) and standard error captured to files in that directory. Nothing it
// does can reach outside the machine: the element-set URL defaults to a closed local port and the
// proxy variables point every other HTTP(S) request at that closed port too.
//
//   ServerProcess server = ServerProcess::start({.observer_toml = "latitude_deg = 51.5"});
//   HttpResponse response = http_get(server.port(), "/api/v1/observer");

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/http_client.hpp"

namespace ambrelis::e2e {

// An element-set source that refuses connections at once (nothing listens on port 1).
inline constexpr const char* kUnreachableTleUrl = "http://127.0.0.1:1/tle.txt";

// Paths of the binaries under test (set by the build).
std::filesystem::path server_binary();
std::filesystem::path fake_wall_clock_library();

// Environment variable naming the emulator that runs the binaries under test when they were built
// for another architecture: an absolute path, then its own arguments, separated by spaces
// ("/usr/bin/qemu-aarch64-static"). Unset or empty: the binaries run directly.
inline constexpr const char* kEmulatorEnvVar = "AMBRELIS_TEST_EMULATOR";

// The launch as this machine can run it: unchanged without an emulator; with one, the emulator runs
// the binary, and LD_PRELOAD is handed to the emulated program alone (qemu's -E), so that the
// emulator, a program of this machine, never tries to preload a library of the other architecture.
ProcessLaunch through_emulator(ProcessLaunch launch);

// Environment variable read by the fake wall clock library: seconds since the epoch.
inline constexpr const char* kWallClockEnvVar = "AMBRELIS_TEST_WALL_CLOCK";
// 2000-01-01T12:00:00Z, the J2000.0 epoch.
inline constexpr const char* kJ2000WallClock = "946728000";

struct ServerOptions {
    // Key lines of the [observer] table ("latitude_deg = 51.5\nname = \"X\""); empty: no table.
    std::string observer_toml;
    // Extra key lines of the [server] table; bind_addr = "127.0.0.1:<free port>" always comes first.
    std::string server_toml;
    // The [tle] url; by default a closed local port.
    std::string tle_url = kUnreachableTleUrl;
    // Extra key lines of the [tle] table ("refresh_hours = 1").
    std::string tle_toml;
    // When set, the configuration file holds exactly this text (no bind_addr or url is added; the
    // port is then unknown unless the text uses free_port, see below).
    std::optional<std::string> config_text;
    // When false, no configuration file is written and AMBRELIS_CONFIG is not set.
    bool write_config = true;
    // The port the server will listen on when the test writes the configuration itself (in files,
    // or config_text without "{port}"); lets start() wait for it and port() report it.
    int port = -1;
    // Files to create below the working directory before start: relative path -> content.
    std::vector<std::pair<std::string, std::string>> files;
    // Environment entries on top of the harness's own; a nullopt value removes an entry.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Freezes the server's wall clock at this instant (decimal seconds since the epoch).
    std::optional<std::string> wall_clock;
    // AMBRELIS_LOG for the server; unset by default (the server then logs at info).
    std::optional<std::string> log_level;
    // When >= 0, the server's standard output and error go to this descriptor (the write end of a
    // pipe) instead of the files; the log is then the test's to read.
    int output_fd = -1;
    // accepting: start() returns once the port accepts connections (or throws when the process
    // ends first); none: start() returns at once (for start-up failures and unknown ports).
    enum class Wait { accepting, none };
    Wait wait = Wait::accepting;
    milliseconds start_timeout{15000};
};

class ServerProcess {
public:
    // Starts the server; throws std::runtime_error (with the server's output) when it cannot.
    // With config_text, a "{port}" in the text is replaced by a free port (then port() knows it).
    static ServerProcess start(ServerOptions options = {});

    ServerProcess(ServerProcess&& other) noexcept;
    ServerProcess& operator=(ServerProcess&&) = delete;
    // Kills the server (SIGKILL), prints its output when the test failed, removes the directory.
    ~ServerProcess();

    // The loopback port in the configuration; -1 when unknown.
    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    pid_t pid() const { return process_->pid(); }

    std::string stdout_text() const;
    std::string stderr_text() const;
    // The log: standard output split into lines (without line ends).
    std::vector<std::string> log_lines() const;
    // Log lines containing every fragment.
    std::vector<std::string> log_lines_with(std::initializer_list<std::string_view> fragments) const;
    // Waits until a log line contains every fragment; returns that line, or nullopt on timeout.
    std::optional<std::string> wait_for_log(std::initializer_list<std::string_view> fragments,
                                            milliseconds timeout = milliseconds(10000)) const;

    // Waits until the port accepts connections on the loopback address; false when the process
    // ended or the timeout passed first.
    bool wait_until_accepting(milliseconds timeout = milliseconds(10000), bool ipv6 = false);

    std::optional<int> wait_for_exit(milliseconds timeout = milliseconds(10000)) {
        return process_->wait_for_exit(timeout);
    }
    bool running() { return process_->running(); }
    void kill() { process_->kill(); }

    // Requests on fresh connections to the server's port.
    HttpResponse get(std::string target, HeaderList headers = {}) const;
    HttpResponse head(std::string target, HeaderList headers = {}) const;
    HttpResponse request(const HttpRequest& request) const;

private:
    ServerProcess(std::filesystem::path dir, int port, ChildProcess process);

    std::filesystem::path dir_;
    int port_;
    std::optional<ChildProcess> process_;
    bool owns_dir_ = true;
};

// Fixture base for a suite whose tests share one server, started once before the suite's first
// test with Suite::options() and killed after its last:
//   class Stream : public SharedServerSuite<Stream> {
//   public:
//       static ServerOptions options() { ... }
//   };
//   TEST_F(Stream, ...) { server().get("/api/v1/sky"); }
template <class Suite>
class SharedServerSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() { server_ = std::make_unique<ServerProcess>(ServerProcess::start(Suite::options())); }
    static void TearDownTestSuite() { server_.reset(); }

protected:
    static ServerProcess& server() { return *server_; }

private:
    static inline std::unique_ptr<ServerProcess> server_;
};

// Creates a fresh, empty directory under the system's temporary directory.
std::filesystem::path make_temp_dir(std::string_view prefix);

}  // namespace ambrelis::e2e
