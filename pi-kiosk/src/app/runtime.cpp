#include "app/runtime.hpp"

#include <csignal>

#include <algorithm>
#include <exception>

#include <boost/asio/ip/tcp.hpp>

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
    workers_.reserve(2 * count);
    try {
        for (unsigned i = 0; i < count; ++i) {
            // One thread each: the hint lets Asio skip what only several threads need.
            auto& context = *connection_contexts_.emplace_back(std::make_unique<Context>(1));
            connection_work_.push_back(boost::asio::make_work_guard(context));
            // A socket service opens the context's reactor (an epoll, an eventfd and a timerfd) now,
            // not at its first connection: out of descriptors, that connection's accept would fail
            // in Asio's set-up, outside the listener's pause-and-retry, and end the process.
            const boost::asio::ip::tcp::socket opens_reactor(context);
        }
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { run_worker(io_); });
        for (auto& context : connection_contexts_) {
            workers_.emplace_back([this, &io = *context] { run_worker(io); });
        }
    } catch (...) {
        stop_contexts();
        join();
        stop_pools();
        throw;
    }
}

std::vector<boost::asio::io_context::executor_type> Runtime::connection_executors() const {
    std::vector<boost::asio::io_context::executor_type> executors;
    for (const auto& context : connection_contexts_) executors.push_back(context->get_executor());
    return executors;
}

void Runtime::run_worker(boost::asio::io_context& io) {
    // A handler that throws must not end the worker: log it and go on serving.
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            log::error("task failed", {{"error", e.what()}});
        }
    }
}

void Runtime::stop_contexts() {
    io_.stop();
    for (auto& context : connection_contexts_) context->stop();
}

Runtime::~Runtime() {
    work_.reset();
    connection_work_.clear();
    stop_contexts();
    join();
    stop_pools();
    // A task of one context may be parked in a queue that a task of another owns (a lock's waiters):
    // every context destroys its tasks before any is destroyed, so that each task lets go of its
    // work on a context that still exists.
    io_.destroy_handlers();
    for (auto& context : connection_contexts_) context->destroy_handlers();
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
        stop_contexts();
    });
    join();
}

void Runtime::join() {
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

}  // namespace ambrelis::kiosk
