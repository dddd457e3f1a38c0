#pragma once
// The asynchronous runtime: one io_context run by one thread per processor, plus a small pool for
// blocking file-system work and one for computations on request.

#include <utility>

#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/compute_pool.hpp"

namespace ambrelis::kiosk {

class Runtime {
public:
    // Starts the worker threads (std::thread::hardware_concurrency, at least 1), the blocking pool
    // and the compute pool. Throws std::system_error when a thread cannot be created.
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::thread_pool::executor_type blocking() { return blocking_.get_executor(); }
    ComputeExecutor compute() { return compute_.get_executor(); }

    // Waits for the worker threads; in normal operation this never returns.
    void join();

private:
    void run_worker();

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::thread_pool blocking_;
    boost::asio::thread_pool compute_;
    std::vector<std::thread> workers_;
};

}  // namespace ambrelis::kiosk
