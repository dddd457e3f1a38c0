/*
 * Launches the server binary in a temporary directory of its own and gives tests a handle for its
 * log, its port and its lifetime. start() writes the files, builds the environment, spawns the
 * process and, unless told otherwise, waits until the port accepts connections. The handle then
 * owns both process and directory, and its destructor kills the one before removing the other. Log
 * queries read the captured output file afresh on each call, so they also work while the server is
 * running.
 */
#include "support/server_process.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace ambrelis::e2e {

std::filesystem::path server_binary() { return AMBRELIS_SERVER_BINARY; }
std::filesystem::path fake_wall_clock_library() { return AMBRELIS_FAKE_WALL_CLOCK_LIBRARY; }

std::filesystem::path make_temp_dir(std::string_view prefix) {
    // mkdtemp overwrites the six X characters in place, so the buffer must be writable, and
    // afterwards pattern holds the name of the directory created.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

ProcessLaunch through_emulator(ProcessLaunch launch) {
    const char* emulator = std::getenv(kEmulatorEnvVar);
    std::vector<std::string> words;
    // Words are split at whitespace with no quoting, so neither the emulator's path nor one of its
    // arguments can contain a space.
    std::istringstream split(emulator != nullptr ? emulator : "");
    for (std::string word; split >> word;) words.push_back(word);
    if (words.empty()) return launch;

    // The order matters, as qemu reads its own options up to the program's path. With the emulator
    // "/q" and the binary "/s", the result is /q -E LD_PRELOAD=... /s followed by the server's
    // arguments.
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    std::vector<std::string> environment;
    for (auto& entry : launch.environment) {
        if (entry.starts_with("LD_PRELOAD=")) {
            arguments.push_back("-E");
            arguments.push_back(std::move(entry));
        } else {
            environment.push_back(std::move(entry));
        }
    }
    // The server's path has to be taken before launch.binary is replaced by the emulator below.
    arguments.push_back(launch.binary.string());
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    launch.binary = words.front();
    launch.arguments = std::move(arguments);
    launch.environment = std::move(environment);
    return launch;
}

namespace {

// Keeps one entry per name, so a later call overrides an earlier one. A nullopt value stays in the
// list as a mark and is left out when start() builds the launch.
void set_entry(std::vector<std::pair<std::string, std::optional<std::string>>>& env, const std::string& name,
               std::optional<std::string> value) {
    for (auto& entry : env) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    env.emplace_back(name, std::move(value));
}

std::string compose_config(const ServerOptions& options, int port) {
    std::string text;
    if (!options.observer_toml.empty()) text += "[observer]\n" + options.observer_toml + "\n\n";
    // In TOML a key belongs to the table header above it, so the extra lines must follow bind_addr
    // directly, before [tle] opens the next table.
    text += "[server]\nbind_addr = \"127.0.0.1:" + std::to_string(port) + "\"\n";
    if (!options.server_toml.empty()) text += options.server_toml + "\n";
    text += "\n[tle]\nurl = \"" + options.tle_url + "\"\n";
    if (!options.tle_toml.empty()) text += options.tle_toml + "\n";
    return text;
}

std::string describe_output(const std::filesystem::path& dir) {
    return "\n--- server stdout ---\n" + read_text_file(dir / "stdout.log") + "--- server stderr ---\n" +
           read_text_file(dir / "stderr.log");
}

}  // namespace

ServerProcess ServerProcess::start(ServerOptions options) {
    const std::filesystem::path dir = make_temp_dir("ambrelis-e2e");
    try {
        // Stays -1 unless a port is picked here or given in options.port.
        int port = -1;
        const std::filesystem::path config_path = dir / "config.toml";
        // A given text wins over write_config: it is written even when that is false.
        if (options.config_text) {
            std::string text = *options.config_text;
            if (const auto at = text.find("{port}"); at != std::string::npos) {
                port = pick_free_port();
                // The 6 is the length of "{port}"; only its first occurrence is replaced.
                text.replace(at, 6, std::to_string(port));
            }
            write_text_file(config_path, text);
        } else if (options.write_config) {
            port = pick_free_port();
            write_text_file(config_path, compose_config(options, port));
        }
        for (const auto& [relative, content] : options.files) write_text_file(dir / relative, content);

        // A clean environment: only what is listed here reaches the server.
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        if (const char* path = std::getenv("PATH")) set_entry(env, "PATH", path);
        if (options.write_config || options.config_text) set_entry(env, "AMBRELIS_CONFIG", config_path.string());
        // Every HTTP(S) request to another host goes to a closed local port; loopback goes direct.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
            set_entry(env, name, "http://127.0.0.1:1");
        }
        // Without these two, a client that honours the proxy variables would send requests for a
        // LocalHttpServer to the closed port as well.
        set_entry(env, "no_proxy", "127.0.0.1,localhost,::1");
        set_entry(env, "NO_PROXY", "127.0.0.1,localhost,::1");
        if (options.log_level) set_entry(env, "AMBRELIS_LOG", *options.log_level);
        if (options.wall_clock) {
            // through_emulator() recognises this entry by its "LD_PRELOAD=" prefix once name and
            // value are joined below.
            set_entry(env, "LD_PRELOAD", fake_wall_clock_library().string());
            set_entry(env, kWallClockEnvVar, *options.wall_clock);
        }
        // In a sanitizer build the server gets the test's sanitizer settings, so its reports go where the
        // test's own go.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) set_entry(env, name, value);
        }
        // Applied last, so a test can replace or remove whatever was set above, PATH and the
        // proxies included.
        for (auto& [name, value] : options.env) set_entry(env, name, value);

        ProcessLaunch launch;
        launch.binary = server_binary();
        for (const auto& [name, value] : env) {
            if (value) launch.environment.push_back(name + "=" + *value);
        }
        launch.working_dir = dir;
        launch.stdout_path = dir / "stdout.log";
        launch.stderr_path = dir / "stderr.log";
        launch.output_fd = options.output_fd;
        ChildProcess process = ChildProcess::spawn(through_emulator(std::move(launch)));

        if (options.port >= 0) port = options.port;
        ServerProcess server(dir, port, std::move(process));
        if (options.wait == ServerOptions::Wait::accepting) {
            // The default wait mode needs a port, so a test whose configuration leaves it unknown
            // must set options.port or choose Wait::none.
            if (port < 0) throw std::logic_error("ServerOptions: waiting for connections needs a known port");
            if (!server.wait_until_accepting(options.start_timeout)) {
                // Asked before the kill below, so that a server which ended by itself can be told
                // from one that was merely too slow.
                const auto status = server.process_->wait_for_exit(milliseconds(0));
                const std::string output = describe_output(dir);
                // Unwinding destroys server before the catch block runs. Clearing the flag makes
                // its destructor return at once, without printing the output already carried by
                // the exception, so the kill has to be done here.
                server.owns_dir_ = false;  // removed below
                server.process_->kill();
                throw std::runtime_error(status ? "server exited with status " + std::to_string(*status) +
                                                      " before accepting connections" + output
                                                : "server did not accept connections in time" + output);
            }
        }
        return server;
    } catch (...) {
        // Covers failures before a ServerProcess exists too. If its destructor has already removed
        // the directory, removing it again does nothing.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        throw;
    }
}

ServerProcess::ServerProcess(std::filesystem::path dir, int port, ChildProcess process)
    : dir_(std::move(dir)), port_(port), process_(std::move(process)) {}

// A moved-from optional still holds a value, so process_ cannot show which object is in charge.
// Passing on owns_dir_ does: the source's destructor then neither kills the server nor deletes its
// directory.
ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : dir_(std::move(other.dir_)),
      port_(other.port_),
      process_(std::move(other.process_)),
      owns_dir_(std::exchange(other.owns_dir_, false)) {}

ServerProcess::~ServerProcess() {
    if (!owns_dir_) return;
    // The kill comes first so that the server is no longer using the directory, and the output is
    // read before the files are deleted.
    if (process_) process_->kill();
    if (::testing::Test::HasFailure()) std::cerr << "server in " << dir_ << describe_output(dir_) << std::endl;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool ServerProcess::wait_until_accepting(milliseconds timeout, bool ipv6) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked on each round, so a server that fails at start-up is reported promptly instead
        // of after the full timeout.
        if (!process_->running()) return false;
        if (try_connect_loopback(port_, milliseconds(200), ipv6)) return true;
        // Tested after the attempt, so even a zero timeout tries once, and the call can overrun
        // the timeout by about one attempt.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

std::string ServerProcess::stdout_text() const { return read_text_file(dir_ / "stdout.log"); }
std::string ServerProcess::stderr_text() const { return read_text_file(dir_ / "stderr.log"); }

std::vector<std::string> ServerProcess::log_lines() const {
    std::vector<std::string> lines;
    const std::string text = stdout_text();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // For "a\nb" the result is just "a"; "b" appears in a later call, once its line end has
        // been written.
        if (end == std::string::npos) break;  // a line still being written
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> ServerProcess::log_lines_with(std::initializer_list<std::string_view> fragments) const {
    std::vector<std::string> matching;
    for (auto& line : log_lines()) {
        bool all = true;
        // Fragments may occur in any order and may overlap. An empty list matches every line.
        for (auto fragment : fragments) all = all && line.find(fragment) != std::string::npos;
        if (all) matching.push_back(std::move(line));
    }
    return matching;
}

std::optional<std::string> ServerProcess::wait_for_log(std::initializer_list<std::string_view> fragments,
                                                       milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto matching = log_lines_with(fragments);
        // The search starts at the top of the log each time, so the oldest match is returned, even
        // one written before this call. To wait for a repeated message, a test needs a fragment
        // that sets the new line apart.
        if (!matching.empty()) return matching.front();
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// This and the two calls below pass port_ on as it is, so they need a server whose port is known.
HttpResponse ServerProcess::get(std::string target, HeaderList headers) const {
    return http_get(port_, std::move(target), std::move(headers));
}

HttpResponse ServerProcess::head(std::string target, HeaderList headers) const {
    return http_head(port_, std::move(target), std::move(headers));
}

HttpResponse ServerProcess::request(const HttpRequest& request) const { return http_request(port_, request); }

}  // namespace ambrelis::e2e
