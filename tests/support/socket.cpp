/*
 * Opens loopback TCP connections and moves bytes over them, with time limits on connecting and
 * reading. Functions that wait keep their limit as a point on the steady clock and ask
 * remaining_ms what is left before polling, so retries don't add time. Fd owns a descriptor during
 * setup, so an early return or a throw still closes it. write_all, wait_readable and read_some
 * take a plain descriptor, leave ownership with the caller, and write_all has no deadline.
 */
#include "support/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace ambrelis::e2e {

// The self check keeps a self-move from closing the descriptor it should keep.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Clearing fd_ makes a second reset do nothing; a repeated close could hit an unrelated file that
// got the same number.
void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Clamped because poll() takes a negative timeout as waiting forever. Fractions are cut: 0.9 ms
// left gives 0, which makes poll() check without waiting.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

int pick_free_port() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw_errno("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw_errno("bind");
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) throw_errno("getsockname");
    return ntohs(address.sin_port);
}

Fd try_connect_loopback(int port, milliseconds timeout, bool ipv6) {
    const auto deadline = Clock::now() + timeout;
    // Non-blocking, so connect() returns at once and the poll() below can bound the wait.
    Fd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) throw_errno("socket");
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        address->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *address;
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *address;
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        if (errno != EINPROGRESS) return Fd();
        pollfd waiting{fd.get(), POLLOUT, 0};
        if (::poll(&waiting, 1, remaining_ms(deadline)) != 1) return Fd();
        int error = 0;
        socklen_t error_length = sizeof error;
        // Writable means only that the attempt is over; SO_ERROR tells how it went, with 0 for a
        // made connection.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0) return Fd();
    }
    // Back to blocking mode: every read below waits with poll() and a deadline first.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

Fd connect_loopback(int port, milliseconds timeout, bool ipv6) {
    Fd fd = try_connect_loopback(port, timeout, ipv6);
    if (!fd) throw std::runtime_error("cannot connect to loopback port " + std::to_string(port));
    return fd;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part: if 10 bytes are offered and 4 taken, the loop goes on with
        // the other 6. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("send");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool wait_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, remaining_ms(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) throw_errno("poll");
    }
}

long read_some(int fd, std::string& out, Clock::time_point deadline) {
    if (!wait_readable(fd, deadline)) return -1;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n >= 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        // A reset by the peer is reported like an orderly end of stream.
        if (errno == ECONNRESET) return 0;
        throw_errno("recv");
    }
}

}  // namespace ambrelis::e2e
