#pragma once
// Runs one coroutine of the code under test to its end on an io_context, for unit tests.

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace ambrelis::test_support {

// Runs `task` on `io` until nothing is left to run and returns its result (or rethrows what it
// threw). `io` may have run before.
template <class T>
T run_to_completion(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
    auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
    io.restart();
    io.run();
    return future.get();
}

// The same on a fresh io_context.
template <class T>
T run_to_completion(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    return run_to_completion(io, std::move(task));
}

}  // namespace ambrelis::test_support
