#pragma once
// Runs a function on one of the runtime's thread pools (file reads, downloads, computations on
// request) and resumes the awaiting coroutine on its own executor with the result, so blocking or
// long work never holds an I/O thread.

#include <utility>

#include <type_traits>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ambrelis::kiosk {

// The executor of a thread pool that the runtime owns.
using PoolExecutor = boost::asio::thread_pool::executor_type;

// `fn` must be noexcept (an exception on a pool thread would have nowhere to go) and its result
// movable.
template <class Fn, class Result = std::invoke_result_t<Fn&>>
boost::asio::awaitable<Result> run_on_pool(PoolExecutor pool, Fn fn) {
    static_assert(std::is_nothrow_invocable_v<Fn&>, "run_on_pool: the work must be declared noexcept");
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Result)>(
        [pool](auto handler, Fn work) {
            auto guard = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
            boost::asio::post(
                pool, [handler = std::move(handler), work = std::move(work), guard = std::move(guard)]() mutable {
                    Result result = work();
                    auto home = guard.get_executor();
                    boost::asio::post(home, [handler = std::move(handler), result = std::move(result)]() mutable {
                        std::move(handler)(std::move(result));
                    });
                });
        },
        boost::asio::use_awaitable, std::move(fn));
}

}  // namespace ambrelis::kiosk
