#include <utility>

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "sync/latest_value.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;

// Waits once for a change and writes the outcome (empty while still waiting).
asio::awaitable<void> await_change(LatestValueReceiver<int> rx, std::optional<bool>* outcome, int* value_after) {
    // The receiver came in by value, so marking it here leaves the test's own receiver unmarked.
    // The value is read after a false result too.
    bool changed = co_await rx.changed();
    *value_after = rx.borrow_and_mark_seen();
    *outcome = changed;
}

// Waits for changes twice; used to check that a seen version does not fire again.
asio::awaitable<void> await_two_changes(LatestValueReceiver<int>* rx, int* wakes, int* last_value) {
    for (int i = 0; i < 2; ++i) {
        // Through the pointer the mark lands in the test's receiver. Without it the second wait
        // would end at once on the version already reported. A closed channel ends the loop
        // without counting a wake.
        if (!co_await rx->changed()) co_return;
        ++*wakes;
        *last_value = rx->borrow_and_mark_seen();
    }
}

TEST(LatestValue, SendsWhileNotWaitingCoalesceIntoOneChange) {
    asio::io_context io;
    auto [tx, rx] = make_latest_value_channel<int>(0);
    EXPECT_EQ(rx.borrow_and_mark_seen(), 0);
    // Nobody waits yet, so these sends leave a single unseen change with the value 3: one wake,
    // not three.
    tx.send(1);
    tx.send(2);
    tx.send(3);

    int wakes = 0, last_value = -1;
    asio::co_spawn(io, await_two_changes(&rx, &wakes, &last_value), asio::detached);
    io.poll();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(last_value, 3);

    // The second wait is still pending and counts as work for the context, so poll() can go on
    // without a restart().
    tx.send(4);
    io.poll();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(last_value, 4);
}

// What a reader that keeps a copy compares: the version moves with every send, and no two channels
// share a number.
TEST(LatestValue, VersionWithoutTheLockFollowsEverySendAndChannelsDiffer) {
    auto [tx, rx] = make_latest_value_channel<int>(0);
    auto [other_tx, other_rx] = make_latest_value_channel<int>(0);
    EXPECT_NE(rx.channel_id(), other_rx.channel_id());
    std::uint64_t version = 0;
    EXPECT_EQ(rx.current(&version), 0);
    EXPECT_EQ(rx.version(), version);
    tx.send(1);
    EXPECT_NE(rx.version(), version);
    EXPECT_EQ(rx.current(&version), 1);
    EXPECT_EQ(rx.version(), version);
    other_tx.send(2);
    EXPECT_EQ(rx.version(), version);
}

TEST(LatestValue, FreshReceiverWaitsForTheFirstSend) {
    asio::io_context io;
    auto [tx, rx] = make_latest_value_channel<int>(7);
    std::optional<bool> outcome;
    int value = -1;
    asio::co_spawn(io, await_change(rx, &outcome, &value), asio::detached);
    // The value the channel is made with counts as seen, so the wait hangs although current()
    // gives 7.
    io.poll();
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(rx.current(), 7);

    tx.send(8);
    io.poll();
    EXPECT_EQ(outcome, std::optional<bool>(true));
    EXPECT_EQ(value, 8);
}

TEST(LatestValue, SendBetweenBorrowAndWaitIsNotLost) {
    asio::io_context io;
    auto [tx, rx] = make_latest_value_channel<int>(0);
    tx.send(1);
    EXPECT_EQ(rx.borrow_and_mark_seen(), 1);
    // This falls after the mark and before the wait. No later send follows to wake the coroutine,
    // so changed() has to find the newer version by itself.
    tx.send(2);
    EXPECT_EQ(rx.current(), 2);  // looking without marking keeps the change pending

    std::optional<bool> outcome;
    int value = -1;
    asio::co_spawn(io, await_change(rx, &outcome, &value), asio::detached);
    io.poll();
    EXPECT_EQ(outcome, std::optional<bool>(true));
    EXPECT_EQ(value, 2);
}

TEST(LatestValue, ReceiverCopyStartsWithTheSameSeenVersion) {
    asio::io_context io;
    auto [tx, rx] = make_latest_value_channel<int>(0);
    tx.send(1);
    LatestValueReceiver<int> copied_before_mark = rx;
    EXPECT_EQ(rx.borrow_and_mark_seen(), 1);
    // The two copies differ in their mark alone: the earlier one reports 1 at once, the later one
    // waits for 2.
    LatestValueReceiver<int> copied_after_mark = rx;

    std::optional<bool> before_outcome, after_outcome;
    int before_value = -1, after_value = -1;
    asio::co_spawn(io, await_change(copied_before_mark, &before_outcome, &before_value), asio::detached);
    asio::co_spawn(io, await_change(copied_after_mark, &after_outcome, &after_value), asio::detached);
    io.poll();
    EXPECT_EQ(before_outcome, std::optional<bool>(true));  // marking the original did not mark it
    EXPECT_EQ(before_value, 1);
    EXPECT_FALSE(after_outcome.has_value());  // version 1 was already seen

    tx.send(2);
    io.poll();
    EXPECT_EQ(after_outcome, std::optional<bool>(true));
    EXPECT_EQ(after_value, 2);
}

TEST(LatestValue, WaitEndsWithFalseWhenTheLastSenderIsGone) {
    asio::io_context io;
    auto channel = make_latest_value_channel<int>(0);
    auto rx = channel.second;
    // The optional lets the test end a sender's life at a chosen point. Moving it out of the pair
    // matters because the pair lives until the test ends and would otherwise hold the channel
    // open.
    std::optional<LatestValueSender<int>> tx(std::move(channel.first));
    std::optional<LatestValueSender<int>> tx_copy(*tx);  // the moved-from first sender counts no more

    std::optional<bool> outcome;
    int value = -1;
    asio::co_spawn(io, await_change(rx, &outcome, &value), asio::detached);
    io.poll();
    tx.reset();
    io.poll();
    EXPECT_FALSE(outcome.has_value()) << "one sender is still alive";

    tx_copy.reset();
    io.poll();
    EXPECT_EQ(outcome, std::optional<bool>(false));
}

// A closer ends the waits while the sender lives on elsewhere, and is no sender itself: the channel
// still closes when the last sender goes while a closer is kept.
TEST(LatestValue, ACloserEndsTheWaitsWithoutKeepingTheChannelOpen) {
    for (const bool by_closer : {true, false}) {
        SCOPED_TRACE(by_closer ? "closed by the closer" : "the sender gone, the closer kept");
        asio::io_context io;
        auto channel = make_latest_value_channel<int>(0);
        std::optional<LatestValueSender<int>> tx(std::move(channel.first));
        const LatestValueCloser<int> closer = tx->closer();
        std::optional<bool> outcome;
        int value = -1;
        asio::co_spawn(io, await_change(channel.second, &outcome, &value), asio::detached);
        io.poll();
        ASSERT_FALSE(outcome.has_value());
        if (by_closer) {
            closer.close();
        } else {
            tx.reset();
        }
        io.poll();
        EXPECT_EQ(outcome, std::optional<bool>(false));
    }
}

TEST(LatestValue, UnseenSendIsStillReportedAfterTheSendersAreGone) {
    asio::io_context io;
    auto [tx, rx] = make_latest_value_channel<int>(0);
    auto receiver = rx;
    {
        // Moved into the block so that the sender dies at its closing brace, before the wait
        // starts. The unseen 5 is then reported ahead of the closing.
        auto sender = std::move(tx);
        sender.send(5);
    }
    std::optional<bool> first, second;
    int value = -1;
    asio::co_spawn(io, await_change(receiver, &first, &value), asio::detached);
    io.poll();
    EXPECT_EQ(first, std::optional<bool>(true));
    EXPECT_EQ(value, 5);
    // The coroutine marked its own copy. Without a mark on this one the second wait would report
    // the 5 again with true.
    receiver.borrow_and_mark_seen();
    io.restart();  // the context ran out of work after the first wait
    asio::co_spawn(io, await_change(receiver, &second, &value), asio::detached);
    io.poll();
    EXPECT_EQ(second, std::optional<bool>(false));
}

}  // namespace
}  // namespace ambrelis::kiosk
