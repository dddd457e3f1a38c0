#pragma once
// The asynchronous runtime and every thread of the process: one io_context run by one thread per
// processor for the server's own tasks, one single-threaded io_context per processor for the
// connections, a small pool for blocking file-system work, one for long computations on request (pass
// predictions), one thread for short ones (positions), and one thread for element-set downloads.

#include <utility>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>

#include "sync/run_on_pool.hpp"

namespace ambrelis::kiosk {

class Runtime {
public:
    // Starts the worker threads (std::thread::hardware_concurrency, at least 1) and the pools.
    // Throws std::system_error when a thread cannot be created.
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    // The connections' io_contexts, one per processor, each run by a thread of its own: a connection
    // lives on one of them, so its tasks never run at once and need no strand.
    std::vector<boost::asio::io_context::executor_type> connection_executors() const;
    // File-system calls that may wait for the disk.
    PoolExecutor blocking() { return blocking_.get_executor(); }
    // Computations that a request asks for: half the processors, at least one, so requests may keep
    // that many busy at once (more wait their turn) and the rest stays with the I/O threads and the
    // sky loop; a request waits for its result without holding a thread.
    PoolExecutor compute() { return compute_.get_executor(); }
    std::size_t compute_threads() const { return compute_threads_; }
    // Short computations on request (a satellite's position now): one thread of their own, so that
    // they never wait behind a long one on the compute pool.
    PoolExecutor lookups() { return lookups_.get_executor(); }
    // Downloads are rare and never overlap, so one thread serves them all.
    PoolExecutor downloads() { return downloads_.get_executor(); }

    // Serves until SIGTERM or SIGINT: then logs "shutting down", runs the stop actions (at_stop),
    // stops every task (listener, connections and their streams, the loops) and returns once the
    // worker threads are done. SIGHUP and SIGUSR1 are logged ("signal ignored") and change nothing:
    // the configuration is read once, at start. SIGPIPE is ignored from construction on, so a log
    // line written to a pipe whose reader has gone fails quietly instead of ending the process.
    // The pools stop when the runtime is destroyed. The signals
    // are caught from construction on, so one that arrives during start-up is not lost: it ends
    // the server as soon as this is called.
    void run_until_stopped();

    // Adds an action to run when a stop signal arrives, before the tasks are stopped: for work that
    // stopping the io_context does not reach. A download under way on its own thread is abandoned;
    // tasks that wait outside the io_context's queues (a channel's receivers) are woken, so that they
    // end or are destroyed with the io_context, instead of being left parked (with all they hold) at
    // exit. Call during start-up, before run_until_stopped.
    void at_stop(std::function<void()> action) { stop_actions_.push_back(std::move(action)); }

    // Waits for the worker threads.
    void join();

private:
    // An io_context whose handlers can be destroyed before the object itself.
    class Context : public boost::asio::io_context {
    public:
        using io_context::io_context;
        void destroy_handlers() { shutdown(); }
    };

    void run_worker(boost::asio::io_context& io);
    void stop_contexts();
    void wait_for_ignored_signal();
    void stop_pools();

    // Ignores SIGPIPE; first, so that it holds before any thread starts.
    struct BrokenPipesIgnored {
        BrokenPipesIgnored();
    };
    BrokenPipesIgnored broken_pipes_ignored_;
    Context io_;
    // Built before any thread starts, so no stop signal can take the default action and kill the
    // process once it may answer requests.
    boost::asio::signal_set stop_signals_;
    boost::asio::signal_set ignored_signals_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::unique_ptr<Context>> connection_contexts_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> connection_work_;
    boost::asio::thread_pool blocking_;
    std::size_t compute_threads_;
    boost::asio::thread_pool compute_;
    boost::asio::thread_pool lookups_;
    boost::asio::thread_pool downloads_;
    std::vector<std::thread> workers_;
    std::vector<std::function<void()>> stop_actions_;
};

}  // namespace ambrelis::kiosk
