#include <utility>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "sync/latest_value.hpp"

namespace ambrelis::kiosk {
namespace {

// A stop signal that arrives while the server starts (its listener may already answer) is kept
// and ends the run as soon as the runtime waits for it; before, SIGTERM's default action killed
// the process with status 143.
TEST(Runtime, AStopSignalDuringStartUpEndsTheRunOnceItWaits) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        Runtime runtime;
        ASSERT_EQ(std::raise(signal_number), 0);
        runtime.run_until_stopped();
    }
}

// Holds the token and its own end of the channel while it waits, as a stream does.
boost::asio::awaitable<void> wait_holding(std::shared_ptr<int> token, LatestValueSender<int> sender,
                                          LatestValueReceiver<int> receiver, std::promise<void>* waiting) {
    waiting->set_value();
    bool open = true;
    while (open) open = co_await receiver.changed();
    sender.send(*token);
    co_return;
}

// A task waiting in a channel is parked outside the io_context's queues: the stop actions wake it,
// and it ends with the runtime, releasing what it holds. Left parked it would keep itself alive
// through the channel it holds, and everything it holds would leak at exit.
TEST(Runtime, StopActionsEndTasksParkedOutsideTheIoContext) {
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = token;
    {
        Runtime runtime;
        auto [sender, receiver] = make_latest_value_channel<int>(0);
        runtime.at_stop([sender = sender] { sender.close(); });
        std::promise<void> waiting;
        boost::asio::co_spawn(runtime.io(), wait_holding(std::move(token), sender, std::move(receiver), &waiting),
                              boost::asio::detached);
        waiting.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the wait
        ASSERT_EQ(std::raise(SIGTERM), 0);
        runtime.run_until_stopped();
    }
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace ambrelis::kiosk
