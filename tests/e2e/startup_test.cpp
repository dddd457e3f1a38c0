// Start-up of the real server: configuration file choice, the start-up log lines and their
// order, the listening address, and every start-up failure (one "Error: " line, exit status 1).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/log_line.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Each test runs the real server as a child process and judges its start-up from outside, by log
// lines, standard error, exit status and HTTP answers. Tests that expect a failure, or that can't
// know the address beforehand, start it without waiting and then wait themselves for the exit or
// the listening line. The two tests of configuration choice turn off the harness's own config
// file. To compare order, the log is reduced to "LEVEL message" strings; lines that do not parse
// are dropped, so an index counts parsed lines only.
std::vector<std::string> messages_of(const ServerProcess& server) {
    std::vector<std::string> messages;
    for (const auto& line : server.log_lines()) {
        if (auto parsed = parse_log_line(line)) messages.push_back(parsed->level + " " + parsed->message);
    }
    return messages;
}

// Index of the first message equal to `wanted`, or -1.
long index_of(const std::vector<std::string>& messages, const std::string& wanted) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i] == wanted) return static_cast<long>(i);
    }
    return -1;
}

// A server whose configuration holds only this bind address (and the unreachable element-set
// source); start() does not wait for it.
ServerProcess start_with_bind_addr(const std::string& bind_addr) {
    ServerOptions options;
    // The address is pasted between TOML quotes unescaped, so it must hold no quote or backslash.
    options.config_text = "[server]\nbind_addr = \"" + bind_addr + "\"\n[tle]\nurl = \"" + kUnreachableTleUrl + "\"\n";
    // Callers expect either an exit or a port they must first read from the log, so there is
    // nothing common to wait for here.
    options.wait = ServerOptions::Wait::none;
    return ServerProcess::start(options);
}

bool ipv6_loopback_available() {
    Fd probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays zero from the value-initialisation, so the system picks one and a busy port
    // cannot make the probe fail.
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // A failed socket() ends the test here, before bind() is handed an invalid descriptor.
    return probe && ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TEST(Startup, ConfigTomlInTheWorkingDirectoryIsReadWithoutTheVariable) {
    // The port is needed before the start because the test writes it into the file itself;
    // options.port tells the harness the same number.
    const int port = pick_free_port();
    ServerOptions options;
    options.write_config = false;
    options.files = {{"config.toml",
                      "[observer]\nname = \"Oslo\"\nlatitude_deg = 59.91\nlongitude_deg = 10.75\n"
                      "[server]\nbind_addr = \"127.0.0.1:" +
                          std::to_string(port) + "\"\n[tle]\nurl = \"" + kUnreachableTleUrl + "\"\n"}};
    options.port = port;
    ServerProcess server = ServerProcess::start(options);
    // The level and target are part of the pattern, so a line that merely mentions an observer is
    // not counted.
    const auto observer = server.log_lines_with({"INFO ambrelis_pi_kiosk: observer "});
    ASSERT_EQ(observer.size(), 1u);
    EXPECT_EQ(log_field(observer[0], "name"), "Oslo");
    // Fields are compared as text, so the way the number is printed is checked too.
    EXPECT_EQ(log_field(observer[0], "lat"), "59.91");
    EXPECT_EQ(log_field(observer[0], "lon"), "10.75");
    EXPECT_TRUE(server.log_lines_with({"no config file"}).empty());
    EXPECT_EQ(http_get(port, "/api/v1/health").status, 200);
}

// The only test that uses the built-in bind address 0.0.0.0:3000; skipped when that port is busy.
TEST(Startup, WithoutAnyConfigurationStartsWithTheDefaults) {
    // This must run before the start: afterwards the connection would reach the server under test.
    if (try_connect_loopback(3000, milliseconds(500))) GTEST_SKIP() << "port 3000 is in use on this machine";
    ServerOptions options;
    options.write_config = false;
    // Nothing passes this number to the server, which takes it from its defaults; it only tells
    // the harness where to look.
    options.port = 3000;
    ServerProcess server = ServerProcess::start(options);
    // The body is compared as raw text, so member order and "320.0" count. The observer inside a
    // sky snapshot has its keys sorted instead, with elevation_m first.
    EXPECT_EQ(http_get(3000, "/api/v1/observer").body,
              R"({"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0})");

    const auto messages = messages_of(server);
    const long no_config = index_of(messages, "INFO no config file — using defaults");
    const long observer = index_of(messages, "INFO observer");
    const long listening = index_of(messages, "INFO ambrelis-pi-kiosk listening");
    // A missing message has index -1, so this check anchors the two below: once no_config is at
    // least 0, an absent observer line fails as 0 < -1, and an absent listening line fails
    // likewise.
    ASSERT_GE(no_config, 0);
    EXPECT_LT(no_config, observer);
    EXPECT_LT(observer, listening);
    EXPECT_EQ(server.log_lines_with({"no config file"}).size(), 1u);
    const auto observer_line = server.log_lines_with({"INFO ambrelis_pi_kiosk: observer "}).at(0);
    EXPECT_EQ(log_field(observer_line, "name"), "Atlanta, GA");
    EXPECT_EQ(log_field(observer_line, "lat"), "33.749");
    EXPECT_EQ(log_field(observer_line, "lon"), "-84.388");
    // The elevation is in the HTTP document but is not a field of the log line.
    EXPECT_EQ(log_field(observer_line, "elevation"), std::nullopt);
    EXPECT_EQ(log_field(server.log_lines_with({"listening"}).at(0), "addr"), "0.0.0.0:3000");
    // No static directory in the fresh working directory: no line about it.
    EXPECT_TRUE(server.log_lines_with({"static"}).empty());
    EXPECT_EQ(server.stderr_text(), "");
}

TEST(Startup, BindAddressMustBeANumericSocketAddress) {
    // In turn: a host name, no port, a service name as port, IPv6 without brackets (the port can't
    // be told from a last group), brackets without a port, and no text at all.
    for (const char* bind_addr : {"localhost:3000", "127.0.0.1", "127.0.0.1:http", "::1:3000", "[::1]", ""}) {
        SCOPED_TRACE(bind_addr);
        ServerProcess server = start_with_bind_addr(bind_addr);
        // Waiting for the exit first means the checks for absent lines look at a finished log.
        EXPECT_EQ(server.wait_for_exit(), 1);
        EXPECT_EQ(server.stderr_text(), "Error: invalid socket address syntax\n");
        // Configuration and observer came first; the listening line never does.
        EXPECT_EQ(server.log_lines_with({"INFO ambrelis_pi_kiosk: observer "}).size(), 1u);
        EXPECT_TRUE(server.log_lines_with({"listening"}).empty());
    }
}

TEST(Startup, PortZeroLogsThePortTheSystemChose) {
    for (const auto& [bind_addr, shown_address] :
         {std::pair{"127.0.0.1:0", "127.0.0.1:"}, std::pair{"[::]:0", "[::]:"}}) {
        SCOPED_TRACE(bind_addr);
        ServerProcess server = start_with_bind_addr(bind_addr);
        const auto line = server.wait_for_log({"ambrelis-pi-kiosk listening"});
        ASSERT_TRUE(line);
        // A missing field becomes empty text and fails the prefix check below with a message.
        const std::string addr = log_field(*line, "addr").value_or("");
        // rfind with position 0 matches only at the start. The check must be fatal, because the
        // next line cuts off the prefix by its length.
        ASSERT_EQ(addr.rfind(shown_address, 0), 0u) << addr;
        const int port = std::stoi(addr.substr(std::string(shown_address).size()));
        EXPECT_GT(port, 0);
        // The logged port is the one that answers (the wildcard address may not take IPv4 here).
        if (addr.starts_with("127.")) {
            EXPECT_EQ(http_get(port, "/api/v1/health").status, 200);
        }
        EXPECT_EQ(server.stderr_text(), "");
    }
}

TEST(Startup, BracketedIpv6AddressServes) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    // The harness has to replace {port} with the number that server.port() returns, or the address
    // comparison below can't hold.
    ServerProcess server = start_with_bind_addr("[::1]:{port}");
    const auto line = server.wait_for_log({"ambrelis-pi-kiosk listening"});
    ASSERT_TRUE(line);
    EXPECT_EQ(log_field(*line, "addr"), "[::1]:" + std::to_string(server.port()));
    // start() returned without waiting, so the test waits here before it opens its connection.
    ASSERT_TRUE(server.wait_until_accepting(milliseconds(10000), true)) << server.stderr_text();
    HttpConnection client = HttpConnection::open(server.port(), milliseconds(5000), true);
    EXPECT_EQ(client.exchange({"GET", "/api/v1/health", {}, {}}).status, 200);
}

TEST(Startup, PortInUseEndsStartUpWithAnErrorNamingTheAddress) {
    // Hold a listening socket on a loopback port.
    Fd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port zero lets the system choose a free port, which getsockname() reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket must listen, not just be bound: on Linux a listening socket blocks a second bind
    // even when SO_REUSEADDR is set.
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    ASSERT_EQ(::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    // sin_port is in network byte order. Without ntohs, port 8080 (0x1F90) would read as 36895
    // (0x901F) on a little-endian machine.
    const std::string bind_addr = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // The holder stays open until the end of the test, so the port is still taken when the server
    // tries it.
    ServerProcess server = start_with_bind_addr(bind_addr);
    EXPECT_EQ(server.wait_for_exit(), 1);
    // Nothing was listening, so nothing says so.
    EXPECT_TRUE(server.log_lines_with({"listening"}).empty());
    const std::string error = server.stderr_text();
    EXPECT_EQ(error.rfind("Error: cannot listen on " + bind_addr + ": ", 0), 0u) << error;
    // Only this part of the system's error text is checked, since the full wording belongs to the
    // C library.
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST(Startup, BadConfigurationFileEndsStartUpBeforeAnythingElse) {
    struct Case {
        const char* what;
        std::optional<std::string> content;  // nullopt: AMBRELIS_CONFIG names a directory
        const char* fragment;
    };
    const Case cases[] = {
        {"a directory", std::nullopt, "Is a directory"},
        {"invalid TOML", "[server\nbind_addr = \"127.0.0.1:0\"\n", "line 1"},
        {"negative count", "[server]\nmax_stars = -1\n", "max_stars"},
        {"wrong type of table", "tle = \"https://example.invalid/\"\n", "struct TleConfig"},
        {"not UTF-8", "[observer]\nname = \"S\xe3o Paulo\"\n", "UTF-8"},
        {"unknown time zone", "[observer]\ntime_zone = \"Europe/Atlantis\"\n", "\"time_zone\""},
        {"latitude not a number", "[observer]\nlatitude_deg = nan\n", "\"latitude_deg\" in table [observer] at line 2"},
        {"latitude beyond the pole", "[observer]\nlatitude_deg = 91\n",
         "\"latitude_deg\" in table [observer] at line 2"},
        {"unknown positions", "[sky]\npositions = \"topocentric\"\n", "\"positions\" in table [sky] at line 2"},
        {"negative pressure", "[sky]\npositions = \"apparent\"\npressure_hpa = -3\n",
         "\"pressure_hpa\" in table [sky] at line 3"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        ServerOptions options;
        options.wait = ServerOptions::Wait::none;
        if (test_case.content) {
            options.config_text = *test_case.content;
        } else {
            options.write_config = false;
            // The placeholder exists only so that conf.d is created as a directory for
            // AMBRELIS_CONFIG to name.
            options.files = {{"conf.d/placeholder", ""}};
            options.env = {{"AMBRELIS_CONFIG", "conf.d"}};
        }
        ServerProcess server = ServerProcess::start(options);
        EXPECT_EQ(server.wait_for_exit(), 1);
        const std::string error = server.stderr_text();
        EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
        EXPECT_NE(error.find(test_case.fragment), std::string::npos) << error;
        // One newline means the whole report is one line, even for a parser error.
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        // Nothing of the later steps happened.
        EXPECT_TRUE(server.log_lines_with({"observer"}).empty());
        EXPECT_TRUE(server.log_lines_with({"listening"}).empty());
    }
}

}  // namespace
}  // namespace ambrelis::e2e
