// Fan-out of the live sky stream: many clients of GET /api/v1/sky/stream in one process (epoll,
// one socket each), every event's arrival time recorded per client.
//
//   ambrelis_stream_fanout PORT CLIENTS SNAPSHOTS [SERVER_PID]
//
// Opens CLIENTS connections to 127.0.0.1:PORT (at most 64 not yet answered), waits until each
// has received its first "sky" event, then follows the next SNAPSHOTS publications and checks that
// every client receives each of them. A snapshot is known by its "timestamp_utc"; its arrival at a
// client is the moment the event's last byte was read. For each snapshot it prints how many
// clients received it and the delays, in milliseconds, from its "timestamp_utc" (the moment the
// server finished computing it, shortly before it renders and publishes it) to the first, median
// and last arrival, and the spread between first and last. With SERVER_PID it also reads the
// server's VmRSS before the first connection and once every client holds its stream, and prints the
// difference per stream. Exit status 0 only when every client received every followed snapshot.
// The whole run is bounded: it gives up 30 s + 6 s per snapshot after it started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaxHandshakesInFlight = 64;
constexpr std::size_t kEventHeadBytes = 1024;  // enough to hold the observer and "timestamp_utc"

std::int64_t realtime_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// "2026-12-15T17:45:16.123456789+00:00" as nanoseconds since 1970, or nullopt.
std::optional<std::int64_t> parse_timestamp_ns(std::string_view text) {
    if (text.size() < 25) return std::nullopt;
    std::tm parts{};
    if (std::sscanf(std::string(text.substr(0, 19)).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    std::int64_t ns = static_cast<std::int64_t>(::timegm(&parts)) * 1'000'000'000;
    std::size_t pos = 19;
    if (text[pos] == '.') {
        std::int64_t fraction = 0;
        int digits = 0;
        for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
            fraction = fraction * 10 + (text[pos] - '0');
        }
        for (; digits < 9; ++digits) fraction *= 10;
        ns += fraction;
    }
    return ns;
}

long vm_rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Processor time (user + system) of a process in milliseconds: the server from /proc, this
// process from getrusage.
double process_cpu_ms(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos) return 0;
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());  // utime, stime
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double own_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One client: the response head, then the chunked body decoded and split into events.
struct Client {
    int fd = -1;
    bool connected = false;
    bool head_done = false;
    bool failed = false;
    std::string head;
    // chunked framing
    enum class Chunk { size_line, data, data_end } chunk = Chunk::size_line;
    std::uint64_t chunk_left = 0;
    std::string size_line;
    // event splitting
    bool last_was_newline = true;  // at the start of a line
    std::string event_head;        // the first bytes of the current event
    std::size_t events = 0;
    std::size_t keep_alives = 0;
};

struct Arrivals {
    std::int64_t timestamp_ns = 0;
    std::vector<std::int64_t> arrival_ns;  // one per client that received it
};

class Fanout {
public:
    Fanout(std::uint16_t port, int clients) : port_(port), clients_(static_cast<std::size_t>(clients)) {}

    int epoll_fd = -1;
    std::map<std::string, Arrivals> snapshots;  // by timestamp text
    std::size_t clients_with_event = 0;
    std::size_t failed = 0;
    std::size_t malformed_events = 0;

    void start_connections() {
        while (next_to_connect_ < clients_.size() && handshakes_in_flight_ < kMaxHandshakesInFlight) {
            Client& client = clients_[next_to_connect_];
            client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (client.fd < 0) {
                std::perror("socket (raise ulimit -n)");
                std::exit(2);
            }
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int rc = ::connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            if (rc != 0 && errno != EINPROGRESS) {
                std::perror("connect");
                std::exit(2);
            }
            epoll_event event{};
            event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
            event.data.u64 = next_to_connect_;
            ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, client.fd, &event);
            ++handshakes_in_flight_;
            ++next_to_connect_;
        }
    }

    void on_event(std::size_t index, std::uint32_t events) {
        Client& client = clients_[index];
        if (client.failed) return;
        if (!client.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) return fail(client, std::strerror(error));
            client.connected = true;
            static const char request[] =
                "GET /api/v1/sky/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
            if (::send(client.fd, request, sizeof request - 1, MSG_NOSIGNAL) !=
                static_cast<ssize_t>(sizeof request - 1)) {
                return fail(client, "request not sent");
            }
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.u64 = index;
            ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, client.fd, &event);
        }
        if (events & EPOLLIN) read_all(client);
        if (!client.failed && (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) fail(client, "connection closed");
    }

    void close_all() {
        for (Client& client : clients_) {
            if (client.fd >= 0) ::close(client.fd);
        }
    }

    std::size_t keep_alives() const {
        std::size_t total = 0;
        for (const Client& client : clients_) total += client.keep_alives;
        return total;
    }

private:
    std::uint16_t port_;
    std::vector<Client> clients_;
    std::size_t next_to_connect_ = 0;
    int handshakes_in_flight_ = 0;
    char buffer_[256 * 1024];

    // A connection counts as in flight until the server has answered it: a handshake completes in
    // the kernel before the server accepts, so this keeps the server's accept queue short.
    void answered() {
        --handshakes_in_flight_;
        start_connections();
    }

    void fail(Client& client, const char* why) {
        if (failed < 5) std::fprintf(stderr, "client failed: %s\n", why);
        if (!client.head_done) answered();
        client.failed = true;
        ++failed;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, client.fd, nullptr);
    }

    void read_all(Client& client) {
        for (;;) {
            const ssize_t n = ::recv(client.fd, buffer_, sizeof buffer_, 0);
            if (n > 0) {
                feed(client, std::string_view(buffer_, static_cast<std::size_t>(n)));
                if (client.failed) return;
                continue;
            }
            if (n == 0) return fail(client, "connection closed by the server");
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            return fail(client, std::strerror(errno));
        }
    }

    void feed(Client& client, std::string_view bytes) {
        if (!client.head_done) {
            client.head.append(bytes);
            const auto end = client.head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (client.head.size() > 8192) fail(client, "response head too long");
                return;
            }
            if (client.head.rfind("HTTP/1.1 200", 0) != 0 ||
                client.head.find("transfer-encoding: chunked") == std::string::npos) {
                return fail(client, "not a 200 chunked response");
            }
            client.head_done = true;
            answered();
            const std::string rest = client.head.substr(end + 4);
            client.head.clear();
            client.head.shrink_to_fit();
            return feed_chunked(client, rest);
        }
        feed_chunked(client, bytes);
    }

    void feed_chunked(Client& client, std::string_view bytes) {
        while (!bytes.empty() && !client.failed) {
            switch (client.chunk) {
                case Client::Chunk::size_line: {
                    const auto newline = bytes.find('\n');
                    client.size_line.append(bytes.substr(0, newline));
                    if (newline == std::string_view::npos) return;
                    bytes.remove_prefix(newline + 1);
                    client.chunk_left = std::strtoull(client.size_line.c_str(), nullptr, 16);
                    client.size_line.clear();
                    if (client.chunk_left == 0) return fail(client, "stream ended");
                    client.chunk = Client::Chunk::data;
                    break;
                }
                case Client::Chunk::data: {
                    const std::size_t take = std::min<std::uint64_t>(client.chunk_left, bytes.size());
                    feed_events(client, bytes.substr(0, take));
                    bytes.remove_prefix(take);
                    client.chunk_left -= take;
                    if (client.chunk_left == 0) client.chunk = Client::Chunk::data_end;
                    break;
                }
                case Client::Chunk::data_end: {
                    // The CRLF after the data; it may arrive split.
                    const auto newline = bytes.find('\n');
                    if (newline == std::string_view::npos) return;
                    bytes.remove_prefix(newline + 1);
                    client.chunk = Client::Chunk::size_line;
                    break;
                }
            }
        }
    }

    // Events end with an empty line. The data line of a snapshot is long but holds no line break, so
    // finding line breaks is all the scanning needed; only the head of each event is kept.
    void feed_events(Client& client, std::string_view bytes) {
        while (!bytes.empty()) {
            const void* found = std::memchr(bytes.data(), '\n', bytes.size());
            const std::size_t newline = found == nullptr
                                            ? bytes.size()
                                            : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
            const std::size_t line_part = found == nullptr ? bytes.size() : newline + 1;
            if (client.event_head.size() < kEventHeadBytes) {
                client.event_head.append(
                    bytes.substr(0, std::min(line_part, kEventHeadBytes - client.event_head.size())));
            }
            if (found == nullptr) {
                client.last_was_newline = false;
                return;
            }
            const bool empty_line = newline == 0 && client.last_was_newline;
            bytes.remove_prefix(newline + 1);
            client.last_was_newline = true;
            if (empty_line) {
                end_event(client);
                client.event_head.clear();
            }
        }
    }

    void end_event(Client& client) {
        const std::int64_t now_ns = realtime_ns();
        const std::string_view text = client.event_head;
        if (text.rfind(":", 0) == 0) {
            ++client.keep_alives;
            return;
        }
        static constexpr std::string_view kStart = "event: sky\ndata: {\"observer\":";
        static constexpr std::string_view kKey = "\"timestamp_utc\":\"";
        const auto key = text.find(kKey);
        const auto end = key == std::string_view::npos ? key : text.find('"', key + kKey.size());
        if (text.rfind(kStart, 0) != 0 || end == std::string_view::npos) {
            ++malformed_events;
            return;
        }
        const std::string stamp(text.substr(key + kKey.size(), end - key - kKey.size()));
        Arrivals& arrivals = snapshots[stamp];
        if (arrivals.arrival_ns.empty()) arrivals.timestamp_ns = parse_timestamp_ns(stamp).value_or(0);
        arrivals.arrival_ns.push_back(now_ns);
        if (client.events++ == 0) ++clients_with_event;
    }
};

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT CLIENTS SNAPSHOTS [SERVER_PID]\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int client_count = std::clamp(std::atoi(argv[2]), 1, 20000);
    const int wanted = std::clamp(std::atoi(argv[3]), 1, 100);
    const int server_pid = argc > 4 ? std::atoi(argv[4]) : 0;

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, client_count + 64));
    ::setrlimit(RLIMIT_NOFILE, &files);

    const long rss_before_kib = server_pid > 0 ? vm_rss_kib(server_pid) : -1;
    const std::int64_t started_ms = monotonic_ms();
    const std::int64_t limit_ms = 30'000 + 6'000 * static_cast<std::int64_t>(wanted);

    static Fanout fanout(port, client_count);  // static: its read buffer is large
    fanout.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    fanout.start_connections();

    std::optional<std::int64_t> all_ready_ns;
    long rss_with_kib = -1;
    double server_cpu_at_ready_ms = 0;
    double own_cpu_at_ready_ms = 0;
    std::int64_t ready_ms = 0;
    std::vector<std::string> followed;  // timestamps of the followed snapshots, in order
    std::vector<epoll_event> ready(1024);
    bool done = false;
    while (!done && monotonic_ms() - started_ms < limit_ms) {
        const int n = ::epoll_wait(fanout.epoll_fd, ready.data(), static_cast<int>(ready.size()), 100);
        for (int i = 0; i < n; ++i) fanout.on_event(static_cast<std::size_t>(ready[i].data.u64), ready[i].events);

        if (!all_ready_ns && fanout.clients_with_event + fanout.failed == static_cast<std::size_t>(client_count)) {
            all_ready_ns = realtime_ns();
            ready_ms = monotonic_ms();
            own_cpu_at_ready_ms = own_cpu_ms();
            if (server_pid > 0) {
                rss_with_kib = vm_rss_kib(server_pid);
                server_cpu_at_ready_ms = process_cpu_ms(server_pid);
            }
            std::printf("all %d clients hold a stream after %lld ms (%zu failed)\n", client_count,
                        static_cast<long long>(monotonic_ms() - started_ms), fanout.failed);
            std::fflush(stdout);
        }
        if (all_ready_ns) {
            // Follow the snapshots whose first arrival came after every client was ready.
            for (const auto& [stamp, arrivals] : fanout.snapshots) {
                if (std::find(followed.begin(), followed.end(), stamp) != followed.end()) continue;
                if (*std::min_element(arrivals.arrival_ns.begin(), arrivals.arrival_ns.end()) > *all_ready_ns &&
                    static_cast<int>(followed.size()) < wanted) {
                    followed.push_back(stamp);
                }
            }
            if (static_cast<int>(followed.size()) == wanted) {
                const Arrivals& last = fanout.snapshots[followed.back()];
                const bool last_complete =
                    last.arrival_ns.size() + fanout.failed >= static_cast<std::size_t>(client_count);
                // Done once the last followed snapshot reached everyone, or a newer one exists.
                done = last_complete || fanout.snapshots.rbegin()->first != followed.back();
            }
        }
    }

    std::printf("%-36s %8s %9s %9s %9s %9s\n", "snapshot timestamp_utc", "clients", "first ms", "median ms", "last ms",
                "spread ms");
    bool every_snapshot_everywhere = static_cast<int>(followed.size()) == wanted && fanout.failed == 0;
    double worst_last_ms = 0;
    double worst_spread_ms = 0;
    std::vector<double> later_last_ms;  // the followed snapshots after the first
    for (const std::string& stamp : followed) {
        Arrivals& arrivals = fanout.snapshots[stamp];
        std::sort(arrivals.arrival_ns.begin(), arrivals.arrival_ns.end());
        const auto& a = arrivals.arrival_ns;
        const double first = ms(a.front() - arrivals.timestamp_ns);
        const double median = ms(a[a.size() / 2] - arrivals.timestamp_ns);
        const double last = ms(a.back() - arrivals.timestamp_ns);
        const double spread = ms(a.back() - a.front());
        worst_last_ms = std::max(worst_last_ms, last);
        if (&stamp != &followed.front()) later_last_ms.push_back(last);
        worst_spread_ms = std::max(worst_spread_ms, spread);
        if (a.size() != static_cast<std::size_t>(client_count)) every_snapshot_everywhere = false;
        std::printf("%-36s %8zu %9.1f %9.1f %9.1f %9.1f\n", stamp.c_str(), a.size(), first, median, last, spread);
    }
    std::printf("followed %zu of %d snapshots; every client received every one: %s\n", followed.size(), wanted,
                every_snapshot_everywhere ? "yes" : "NO");
    std::printf("worst delay timestamp_utc -> last client: %.1f ms; worst spread first -> last client: %.1f ms\n",
                worst_last_ms, worst_spread_ms);
    if (!later_last_ms.empty()) {
        // The first publication after the connections opened also pays for growing the heap and
        // the connections' buffers; the later ones show the steady state.
        std::sort(later_last_ms.begin(), later_last_ms.end());
        std::printf("after the first followed snapshot: delay to the last client median %.1f ms, worst %.1f ms\n",
                    later_last_ms[later_last_ms.size() / 2], later_last_ms.back());
    }
    std::printf("failed clients %zu, malformed events %zu, keep-alive comments %zu\n", fanout.failed,
                fanout.malformed_events, fanout.keep_alives());
    if (all_ready_ns) {
        // Processor time while the snapshots were followed, per 3-second period of the sky loop.
        const double periods = static_cast<double>(monotonic_ms() - ready_ms) / 3000.0;
        std::printf("processor time per 3 s period while following: this client %.1f ms",
                    (own_cpu_ms() - own_cpu_at_ready_ms) / periods);
        if (server_pid > 0) {
            std::printf(", server %.1f ms (compute_sky included)",
                        (process_cpu_ms(server_pid) - server_cpu_at_ready_ms) / periods);
        }
        std::printf("\n");
    }
    if (server_pid > 0) {
        std::printf("server VmRSS: %ld KiB before, %ld KiB with %d streams, %.1f KiB per stream; %ld KiB at the end\n",
                    rss_before_kib, rss_with_kib, client_count,
                    static_cast<double>(rss_with_kib - rss_before_kib) / client_count, vm_rss_kib(server_pid));
    }
    fanout.close_all();
    return every_snapshot_everywhere ? 0 : 1;
}
