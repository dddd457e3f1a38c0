// Start-up time of the server: from the moment it is spawned to the moment its port accepts a
// connection, to its first answer (GET /api/v1/health), and to its first snapshot (the first 200
// answer to GET /api/v1/sky), repeated over several starts.
//
//   ambrelis_startup_probe PORT RUNS SERVER [ARGS...]
//
// The server must be configured (through its environment) to listen on 127.0.0.1:PORT. Each run
// spawns it with its standard output and error sent to /dev/null, connects to 127.0.0.1:PORT every
// 100 microseconds until the connection is taken, sends the request, reads the answer's status
// line, then asks GET /api/v1/sky on a new connection every 500 microseconds until it is 200 (503
// before the first snapshot), then ends the server with SIGKILL and waits for it. Prints one line
// per run, and per measure the median, minimum and maximum, in milliseconds, with the processor
// time (user + system) the server had used by the first answer. Every run gives up after 10 seconds.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::microseconds(100);
constexpr auto kSnapshotPause = std::chrono::microseconds(500);

double ms_since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// A connected socket to 127.0.0.1:port, or -1 when the port refuses.
int try_connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("socket");
        std::exit(2);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// Sends GET `path` and reads until the end of the status line; true for a "200" answer.
bool answered_200(int fd, const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    char buffer[512];
    while (answer.find("\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer.rfind("HTTP/1.1 200", 0) == 0;
}

struct RunTimes {
    double listening_ms;
    double answered_ms;
    double snapshot_ms;
    double cpu_ms;  // processor time the server used from its start until its first answer
};

// Processor time the process has used, in milliseconds: the run time of each of its threads
// (/proc/PID/task/TID/schedstat, nanoseconds), summed. Threads that have ended are not counted.
double cpu_ms_of(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return 0.0;
    double ns = 0.0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::FILE* file = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        if (file == nullptr) continue;
        unsigned long long run_ns = 0;
        if (std::fscanf(file, "%llu", &run_ns) == 1) ns += static_cast<double>(run_ns);
        std::fclose(file);
    }
    ::closedir(dir);
    return ns / 1e6;
}

bool run_once(std::uint16_t port, char** server_argv, RunTimes& times) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawn_error = posix_spawn(&pid, server_argv[0], &actions, nullptr, server_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", server_argv[0], std::strerror(spawn_error));
        return false;
    }

    bool ok = false;
    int fd = -1;
    while (Clock::now() - start < kRunLimit) {
        fd = try_connect(port);
        if (fd >= 0) break;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "the server ended before listening (status %d)\n", status);
            return false;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    if (fd >= 0) {
        const auto listening = Clock::now();
        ok = answered_200(fd, "/api/v1/health");
        const auto answered = Clock::now();
        times.cpu_ms = cpu_ms_of(pid);
        ::close(fd);
        times.listening_ms = ms_since(start, listening);
        times.answered_ms = ms_since(start, answered);
        if (!ok) std::fprintf(stderr, "no 200 answer to GET /api/v1/health\n");
        bool snapshot = false;
        while (ok && !snapshot && Clock::now() - start < kRunLimit) {
            const int sky = try_connect(port);
            snapshot = sky >= 0 && answered_200(sky, "/api/v1/sky");
            if (sky >= 0) ::close(sky);
            if (!snapshot) std::this_thread::sleep_for(kSnapshotPause);
        }
        times.snapshot_ms = ms_since(start, Clock::now());
        if (ok && !snapshot) std::fprintf(stderr, "no snapshot within 10 s\n");
        ok = ok && snapshot;
    } else {
        std::fprintf(stderr, "the server did not listen within 10 s\n");
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT RUNS SERVER [ARGS...]\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int runs = std::clamp(std::atoi(argv[2]), 1, 100);
    std::vector<double> listening, answered, snapshot, cpu;
    for (int run = 0; run < runs; ++run) {
        RunTimes times{};
        if (!run_once(port, argv + 3, times)) return 1;
        listening.push_back(times.listening_ms);
        answered.push_back(times.answered_ms);
        snapshot.push_back(times.snapshot_ms);
        cpu.push_back(times.cpu_ms);
        std::printf(
            "run %2d: listening after %7.2f ms, first answer after %7.2f ms (server CPU %6.2f ms), "
            "first snapshot after %7.2f ms\n",
            run + 1, times.listening_ms, times.answered_ms, times.cpu_ms, times.snapshot_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the port and the CPU settle
    }
    const auto summary = [](const char* what, const std::vector<double>& values) {
        std::printf("  %-16s median %7.2f ms (min %7.2f, max %7.2f)\n", what, median(values),
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
    };
    std::printf("%d runs:\n", runs);
    summary("listening", listening);
    summary("first answer", answered);
    summary("server CPU", cpu);
    summary("first snapshot", snapshot);
    return 0;
}
