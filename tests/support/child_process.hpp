#pragma once
// A child process for the end-to-end tests: exact environment, its own working directory,
// standard output and error captured to files, killed with SIGKILL when dropped.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/socket.hpp"

namespace ambrelis::e2e {

struct ProcessLaunch {
    std::filesystem::path binary;
    std::vector<std::string> arguments;    // after argv[0]
    std::vector<std::string> environment;  // "NAME=value" entries; nothing else is inherited
    std::filesystem::path working_dir;
    std::filesystem::path stdout_path;
    std::filesystem::path stderr_path;
    // When >= 0, standard output and error both go to this descriptor (a pipe's end) instead of the
    // two files.
    int output_fd = -1;
};

class ChildProcess {
public:
    // Starts the process; throws std::runtime_error when it cannot be started.
    static ChildProcess spawn(const ProcessLaunch& launch);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // The exit status once the process has ended: the exit code, or 128 + the signal number.
    // Empty when it is still running after the timeout.
    std::optional<int> wait_for_exit(milliseconds timeout);
    bool running();
    // SIGKILL and reap (no-op once ended).
    void kill();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    bool reap(bool block);

    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Reads a whole file; empty when it does not exist.
std::string read_text_file(const std::filesystem::path& path);
// Writes a file, creating its parent directories.
void write_text_file(const std::filesystem::path& path, std::string_view content);

}  // namespace ambrelis::e2e
