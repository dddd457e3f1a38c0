/*
 * Runs a program as a child of the test and reports how it ended. spawn forks and execs;
 * afterwards reap is the one place that calls waitpid, and wait_for_exit, running and kill all go
 * through it, so the exit status is collected once and then kept in status_. A pid_ of -1 marks a
 * moved-from object that owns no process. Two helpers at the end read and write whole text files.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ambrelis::e2e {

ChildProcess ChildProcess::spawn(const ProcessLaunch& launch) {
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> argv_text{launch.binary.string()};
    argv_text.insert(argv_text.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of argv_text, so it must be complete by now: growing
    // it later could move the strings and leave argv dangling.
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = launch.environment;
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string binary = launch.binary.string();
    const std::string dir = launch.working_dir.string();
    const std::string out = launch.stdout_path.string();
    const std::string err = launch.stderr_path.string();
    const int output_fd = launch.output_fd;
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // The child dies with the test process, even when that one crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect sends no death signal; the changed parent
        // pid reveals that case.
        if (::getppid() != parent) ::_exit(126);
        const int out_fd = output_fd >= 0 ? output_fd : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = output_fd >= 0 ? output_fd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (out_fd < 0 || err_fd < 0 || null_fd < 0) ::_exit(126);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // The output files are opened before this step, so their relative paths start at the
        // test's directory, while a relative binary path starts at working_dir.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // Without this the source's destructor would kill the process that now belongs to the new
    // object.
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::reap(bool block) {
    // After the status is collected the system may reuse the pid, so it must not be waited for
    // again.
    if (pid_ < 0 || status_) return true;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return false;
    if (result < 0) {
        status_ = -1;
        return true;
    }
    // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::optional<int> ChildProcess::wait_for_exit(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reap(false)) {
        // Checked after reap, so even a zero timeout polls once.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return status_;
}

bool ChildProcess::running() { return !reap(false); }

void ChildProcess::kill() {
    if (pid_ < 0 || reap(false)) return;
    ::kill(pid_, SIGKILL);
    reap(true);
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace ambrelis::e2e
