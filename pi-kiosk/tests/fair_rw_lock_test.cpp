/*
 * Checks a coroutine read/write lock by what its holders record while they are inside it. The
 * first tests drive one io_context by hand: co_spawn queues a coroutine and poll() runs whatever
 * is ready, so arrival order is fixed and the log can be compared exactly. Another test gives
 * holder and waiter separate contexts to see where the waiter wakes. The last runs many tasks on
 * two threads, counts overlaps and compares the guarded value with the number of writes made.
 */
#include <utility>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "sync/fair_rw_lock.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;
using Lock = FairRwLock<int>;

// A one-shot gate: coroutines wait on it until open() is called.
class Gate {
public:
    // The expiry is the latest possible time point, so in practice a wait ends through cancel()
    // alone.
    explicit Gate(asio::io_context& io) : timer_(io, asio::steady_timer::time_point::max()) {}
    // Cancelling completes the waits pending now and leaves no mark for later ones, so a holder
    // must have reached wait() before its gate is opened. The tests poll first for that reason.
    void open() { timer_.cancel(); }
    asio::awaitable<void> wait() {
        boost::system::error_code ignored;
        // A cancelled wait completes with an error. Redirecting it into a variable keeps
        // use_awaitable from throwing it out of the coroutine.
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }

private:
    asio::steady_timer timer_;
};

// The order in which tasks took and gave back the lock, as "R1+" / "R1-".
struct EventLog {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

// The coroutine frame owns the lock pointer and the name; log and gate are plain pointers and must
// outlive it. The guard lives to the closing brace, so the "-" entry is written before the lock is
// given back, and no waiter's "+" can come ahead of it.
asio::awaitable<void> hold_read(std::shared_ptr<Lock> lock, EventLog* log, std::string name, Gate* gate) {
    auto guard = co_await lock->read();
    log->add(name + "+");
    if (gate) co_await gate->wait();
    log->add(name + "-");
}

asio::awaitable<void> hold_write(std::shared_ptr<Lock> lock, EventLog* log, std::string name, Gate* gate) {
    auto guard = co_await lock->write();
    log->add(name + "+");
    ++*guard;
    if (gate) co_await gate->wait();
    log->add(name + "-");
}

using Events = std::vector<std::string>;

TEST(FairRwLock, WaitingWriterHoldsBackLaterReaders) {
    asio::io_context io;
    auto lock = std::make_shared<Lock>(0);
    EventLog log;
    Gate r1_gate(io);

    asio::co_spawn(io, hold_read(lock, &log, "R1", &r1_gate), asio::detached);
    // Polling between spawns fixes the arrival order: R1 is inside the lock and suspended on its
    // gate before the writer asks.
    io.poll();
    asio::co_spawn(io, hold_write(lock, &log, "W", nullptr), asio::detached);
    // R1's pending timer wait counts as work, so the context does not stop and can be polled again
    // without restart().
    io.poll();
    asio::co_spawn(io, hold_read(lock, &log, "R2", nullptr), asio::detached);
    io.poll();
    // R2 could share with R1, but the writer came first.
    EXPECT_EQ(log.events, (Events{"R1+"}));

    // One poll is enough for the whole chain: R1 logs and releases, the writer runs through
    // because its gate is null, and its release lets R2 in.
    r1_gate.open();
    io.poll();
    EXPECT_EQ(log.events, (Events{"R1+", "R1-", "W+", "W-", "R2+", "R2-"}));
}

TEST(FairRwLock, WriterExcludesAllAndQueuedRunOfReadersIsAdmittedTogether) {
    asio::io_context io;
    auto lock = std::make_shared<Lock>(0);
    EventLog log;
    Gate w1_gate(io), readers_gate(io);

    asio::co_spawn(io, hold_write(lock, &log, "W1", &w1_gate), asio::detached);
    io.poll();
    // These three are queued before a single poll. One thread runs them in the order posted, so
    // they line up behind W1 as R1, R2, W2.
    asio::co_spawn(io, hold_read(lock, &log, "R1", &readers_gate), asio::detached);
    asio::co_spawn(io, hold_read(lock, &log, "R2", &readers_gate), asio::detached);
    asio::co_spawn(io, hold_write(lock, &log, "W2", nullptr), asio::detached);
    io.poll();
    EXPECT_EQ(log.events, (Events{"W1+"}));

    w1_gate.open();
    io.poll();
    // Both queued readers hold the lock at once; the writer behind them still waits.
    EXPECT_EQ(log.events, (Events{"W1+", "W1-", "R1+", "R2+"}));

    readers_gate.open();
    io.poll();
    // Four entries so far, two reader releases and two from W2 make eight. Entries 4 and 5 are the
    // releases, whose mutual order is left open; the assert also guards the indexing below.
    ASSERT_EQ(log.events.size(), 8u);
    EXPECT_EQ(log.events[6], "W2+");
    EXPECT_EQ(log.events[7], "W2-");
}

// The flag is taken right after the lock is granted, so it tells which context's thread resumed
// the coroutine.
asio::awaitable<void> read_and_note_context(std::shared_ptr<Lock> lock, asio::io_context* expected, bool* ran_there) {
    auto guard = co_await lock->read();
    *ran_there = expected->get_executor().running_in_this_thread();
}

TEST(FairRwLock, WaiterIsResumedOnItsOwnExecutor) {
    asio::io_context holder_io, waiter_io;
    auto lock = std::make_shared<Lock>(0);
    EventLog log;
    Gate gate(holder_io);
    asio::co_spawn(holder_io, hold_write(lock, &log, "W", &gate), asio::detached);
    holder_io.poll();

    bool ran_on_waiter_io = false;
    asio::co_spawn(waiter_io, read_and_note_context(lock, &waiter_io, &ran_on_waiter_io), asio::detached);
    waiter_io.poll();
    EXPECT_FALSE(waiter_io.stopped()) << "a queued waiter keeps its io_context busy";

    gate.open();
    holder_io.poll();  // the writer releases here, on the holder's context
    // The release has happened, but the reader may not run inside the holder's poll(); it has to
    // wait until its own context is run.
    EXPECT_FALSE(ran_on_waiter_io);
    waiter_io.run();
    EXPECT_TRUE(ran_on_waiter_io);
}

// Shared between the stress tasks: who is inside the lock right now.
struct Occupancy {
    // Atomic because tasks on two threads update them at the same moment, and readers may overlap
    // each other.
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> violations{0};
};

asio::awaitable<void> stress_task(std::shared_ptr<Lock> lock, Occupancy* occupancy, bool writer, int rounds) {
    auto executor = co_await asio::this_coro::executor;
    for (int i = 0; i < rounds; ++i) {
        if (writer) {
            auto guard = co_await lock->write();
            // The writer announces itself before looking: a non-zero old count means a second
            // writer, a non-zero reader count means a reader was let in beside it.
            if (occupancy->writers.fetch_add(1) != 0 || occupancy->readers.load() != 0) ++occupancy->violations;
            // Read before the suspension and written back after it. If two writers overlapped,
            // both could read 5 and both store 6, and the final total would fall short by one.
            int before = *guard;
            co_await asio::post(executor, asio::use_awaitable);  // give other tasks a chance to misbehave
            *guard = before + 1;
            // Counted down while the guard is still held; otherwise the next holder could see a
            // stale count and report a false violation.
            occupancy->writers.fetch_sub(1);
        } else {
            auto guard = co_await lock->read();
            occupancy->readers.fetch_add(1);
            // Other readers are allowed here, so a writer is the one thing that counts as a
            // violation.
            if (occupancy->writers.load() != 0) ++occupancy->violations;
            co_await asio::post(executor, asio::use_awaitable);
            occupancy->readers.fetch_sub(1);
        }
    }
}

asio::awaitable<void> read_final(std::shared_ptr<Lock> lock, int* out) {
    auto guard = co_await lock->read();
    *out = *guard;
}

TEST(FairRwLock, ManyTasksOnTwoThreadsKeepExclusion) {
    asio::io_context io(2);
    auto lock = std::make_shared<Lock>(0);
    Occupancy occupancy;
    constexpr int kTasks = 64, kRounds = 200;
    int writers = 0;
    for (int t = 0; t < kTasks; ++t) {
        // Tasks 0, 4, ... 60 write: 16 writers of 200 rounds each, so the guarded value must end
        // at 3200.
        const bool writer = t % 4 == 0;
        writers += writer;
        asio::co_spawn(io, stress_task(lock, &occupancy, writer, kRounds), asio::detached);
    }
    std::thread second([&io] { io.run(); });
    io.run();
    second.join();

    EXPECT_EQ(occupancy.violations.load(), 0);
    int final_value = -1;
    // run() returned because the work ran out, which leaves the context stopped; without restart()
    // the next run() would return at once and final_value would stay -1.
    io.restart();
    asio::co_spawn(io, read_final(lock, &final_value), asio::detached);
    io.run();
    EXPECT_EQ(final_value, writers * kRounds);
}

}  // namespace
}  // namespace ambrelis::kiosk
