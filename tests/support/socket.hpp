#pragma once
// Small blocking-socket helpers for the end-to-end tests (loopback only).

#include <chrono>
#include <string>
#include <string_view>

namespace ambrelis::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An owned file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// Milliseconds left until deadline, at least 0 (for poll()).
int remaining_ms(Clock::time_point deadline);

// A TCP port on 127.0.0.1 that was free a moment ago: bound with port 0, read back, closed.
int pick_free_port();

// Connects to 127.0.0.1:port (or ::1 when ipv6); empty Fd when refused or timed out.
Fd try_connect_loopback(int port, milliseconds timeout, bool ipv6 = false);

// As try_connect_loopback, but throws std::runtime_error on failure.
Fd connect_loopback(int port, milliseconds timeout, bool ipv6 = false);

// Writes all bytes; throws on error.
void write_all(int fd, std::string_view bytes);

// Waits until fd is readable (data or end of stream) or the deadline passes.
bool wait_readable(int fd, Clock::time_point deadline);

// Reads what is available after waiting for readability: appends to out and returns the byte
// count, 0 at end of stream, -1 when the deadline passed first. Throws on socket errors.
long read_some(int fd, std::string& out, Clock::time_point deadline);

}  // namespace ambrelis::e2e
