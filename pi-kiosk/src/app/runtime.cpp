#include "app/runtime.hpp"

#include <csignal>

#include <algorithm>
#include <exception>

#include "log/log.hpp"

namespace ambrelis::kiosk {
namespace {

unsigned worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// File reads are short and mostly served from the page cache; a few threads keep a slow disk from
// delaying every other file while the I/O threads stay free.
constexpr std::size_t kBlockingThreads = 4;

std::size_t compute_thread_count() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        case SIGUSR1: return "SIGUSR1";
        default: return "other";
    }
}

}  // namespace

// A write to a pipe whose reader has gone then fails with EPIPE instead of killing the process:
// the log on standard output may be a pipe (a terminal's tee, a container's log collector) that
// closes before the server does.
Runtime::BrokenPipesIgnored::BrokenPipesIgnored() { std::signal(SIGPIPE, SIG_IGN); }

Runtime::Runtime()
    : io_(static_cast<int>(worker_count())),
      stop_signals_(io_, SIGINT, SIGTERM),
      ignored_signals_(io_, SIGHUP, SIGUSR1),
      work_(boost::asio::make_work_guard(io_)),
      blocking_(kBlockingThreads),
      compute_threads_(compute_thread_count()),
      compute_(compute_threads_),
      lookups_(1),
      downloads_(1) {
    const unsigned count = worker_count();
    workers_.reserve(count);
    try {
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { run_worker(); });
    } catch (...) {
        io_.stop();
        for (auto& worker : workers_) worker.join();
        stop_pools();
        throw;
    }
}

void Runtime::run_worker() {
    // A handler that throws must not end the worker: log it and go on serving.
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            log::error("task failed", {{"error", e.what()}});
        }
    }
}

Runtime::~Runtime() {
    work_.reset();
    io_.stop();
    join();
    stop_pools();
}

void Runtime::stop_pools() {
    for (auto* pool : {&blocking_, &compute_, &lookups_, &downloads_}) {
        pool->stop();
        pool->join();
    }
}

// There is no reload: the signals that conventionally ask for one, or for reopening log files, would
// otherwise end the process (their default action).
void Runtime::wait_for_ignored_signal() {
    ignored_signals_.async_wait([this](const boost::system::error_code& ec, int signal_number) {
        if (ec) return;
        log::warn("signal ignored", {{"signal", signal_name(signal_number)}});
        wait_for_ignored_signal();
    });
}

void Runtime::run_until_stopped() {
    wait_for_ignored_signal();
    stop_signals_.async_wait([this](const boost::system::error_code& ec, int signal_number) {
        if (ec) return;
        log::info("shutting down", {{"signal", signal_name(signal_number)}});
        for (const auto& action : stop_actions_) action();
        io_.stop();
    });
    join();
}

void Runtime::join() {
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

}  // namespace ambrelis::kiosk
