#pragma once
// A single-slot latest-value channel for Asio coroutines.
//
// The slot holds the newest value and a version number. Senders replace the value (bumping the
// version) and wake every waiting receiver; receivers remember the last version they have seen
// and can wait for a newer one. Versions are compared, not counted: a receiver that falls behind
// sees only the newest value. The slot's mutex is held only to copy or swap the value, so T
// should be cheap to copy (the server uses a shared_ptr to an immutable snapshot).

#include <utility>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "sync/posted_handler.hpp"

namespace ambrelis::kiosk {

namespace sync_detail {

template <class T>
class LatestValueSlot {
public:
    explicit LatestValueSlot(T initial) : value_(std::move(initial)), channel_id_(next_channel_id()) {}

    void send(T value) {
        std::vector<Wake> woken;
        {
            std::lock_guard lock(mutex_);
            std::swap(value_, value);
            version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
            woken.swap(waiters_);
        }
        for (auto& wake : woken) std::move(wake).post();
        // The previous value (now in `value`) is released here, outside the lock.
    }

    // Called when the last sender is gone, or to end the channel at shutdown: every waiter learns
    // that nothing more will come. Calling it again changes nothing.
    void close() {
        std::vector<Wake> woken;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            woken.swap(waiters_);
        }
        for (auto& wake : woken) std::move(wake).post();
    }

    T read(std::uint64_t* version_out) const {
        std::lock_guard lock(mutex_);
        if (version_out) *version_out = version_.load(std::memory_order_relaxed);
        return value_;
    }

    // The version of the value held now, without the lock: a reader that keeps a copy of the value
    // of some version can tell whether it is still the current one.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }
    std::uint64_t channel_id() const { return channel_id_; }

    // Completes with true once the version differs from *seen (recording it in *seen), or with
    // false once every sender is gone and nothing newer was sent.
    boost::asio::awaitable<bool> wait_newer(std::uint64_t* seen) {
        if (take_newer(seen)) co_return true;
        if (!is_closed()) {
            const std::uint64_t seen_before = *seen;
            co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
                [this, seen_before](auto handler) {
                    Wake wake(std::move(handler));
                    {
                        std::lock_guard lock(mutex_);
                        if (version_.load(std::memory_order_relaxed) == seen_before && !closed_) {
                            waiters_.push_back(std::move(wake));
                            return;
                        }
                    }
                    std::move(wake).post();  // a send or the close came in between
                },
                boost::asio::use_awaitable);
        }
        // Woken by a send or by the close; a send that raced with the close still counts.
        co_return take_newer(seen);
    }

private:
    using Wake = PostedHandler;

    bool take_newer(std::uint64_t* seen) {
        std::lock_guard lock(mutex_);
        const std::uint64_t version = version_.load(std::memory_order_relaxed);
        if (version == *seen) return false;
        *seen = version;
        return true;
    }

    static std::uint64_t next_channel_id() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    bool is_closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    mutable std::mutex mutex_;
    T value_;
    std::atomic<std::uint64_t> version_{0};  // written under the mutex
    const std::uint64_t channel_id_;
    bool closed_ = false;
    std::vector<Wake> waiters_;
};

// Shared by all copies of one sender; closes the slot when the last copy goes away.
template <class T>
struct LatestValueSenderLife {
    explicit LatestValueSenderLife(std::shared_ptr<LatestValueSlot<T>> s) : slot(std::move(s)) {}
    LatestValueSenderLife(const LatestValueSenderLife&) = delete;
    LatestValueSenderLife& operator=(const LatestValueSenderLife&) = delete;
    ~LatestValueSenderLife() { slot->close(); }
    std::shared_ptr<LatestValueSlot<T>> slot;
};

}  // namespace sync_detail

template <class T>
class LatestValueReceiver;

// Ends a channel without keeping it open: it holds the slot but no sender, so the channel still
// closes when the last sender goes. For a stop that must wake the waiting receivers while the
// sender lives in a task that the stop does not end.
template <class T>
class LatestValueCloser {
public:
    // As LatestValueSender::close; calling it again, or after the last sender is gone, changes nothing.
    void close() const { slot_->close(); }

private:
    template <class U>
    friend class LatestValueSender;
    explicit LatestValueCloser(std::shared_ptr<sync_detail::LatestValueSlot<T>> slot) : slot_(std::move(slot)) {}

    std::shared_ptr<sync_detail::LatestValueSlot<T>> slot_;
};

template <class T>
class LatestValueSender {
public:
    // Replaces the value, bumps the version and wakes every waiting receiver.
    void send(T value) const { life_->slot->send(std::move(value)); }

    // Ends the channel as the last sender's end would: receivers that wait, and later waits, see
    // whatever newer value is left and then complete with false. For shutting down while copies of
    // the sender still exist: a waiting receiver is parked in the slot, outside every io_context
    // queue, so stopping the io_context alone would never resume or destroy it.
    void close() const { life_->slot->close(); }

    // A closer of this channel that does not count as a sender.
    LatestValueCloser<T> closer() const { return LatestValueCloser<T>(life_->slot); }

private:
    template <class U>
    friend std::pair<LatestValueSender<U>, LatestValueReceiver<U>> make_latest_value_channel(U initial);
    explicit LatestValueSender(std::shared_ptr<sync_detail::LatestValueSenderLife<T>> life) : life_(std::move(life)) {}

    std::shared_ptr<sync_detail::LatestValueSenderLife<T>> life_;
};

template <class T>
class LatestValueReceiver {
public:
    // Copies the current value under the slot's lock and records its version as seen.
    T borrow_and_mark_seen() { return slot_->read(&seen_version_); }

    // Copies the current value without marking it as seen.
    T current() const { return slot_->read(nullptr); }
    // The same, with the value's version.
    T current(std::uint64_t* version) const { return slot_->read(version); }

    // The current value's version, read without the lock: versions of one channel are never reused,
    // so a copy of the value of this version is the current value.
    std::uint64_t version() const { return slot_->version(); }
    // A number no other channel of the process has.
    std::uint64_t channel_id() const { return slot_->channel_id(); }

    // Completes at once with true if a version newer than the last seen one exists, else waits
    // for the next send; the version it reports is then marked as seen. Completes with false when
    // every sender is gone and nothing newer is left to see. The receiver must outlive the wait.
    boost::asio::awaitable<bool> changed() { return slot_->wait_newer(&seen_version_); }

private:
    template <class U>
    friend std::pair<LatestValueSender<U>, LatestValueReceiver<U>> make_latest_value_channel(U initial);
    explicit LatestValueReceiver(std::shared_ptr<sync_detail::LatestValueSlot<T>> slot) : slot_(std::move(slot)) {}

    std::shared_ptr<sync_detail::LatestValueSlot<T>> slot_;
    std::uint64_t seen_version_ = 0;
};

template <class T>
std::pair<LatestValueSender<T>, LatestValueReceiver<T>> make_latest_value_channel(T initial) {
    auto slot = std::make_shared<sync_detail::LatestValueSlot<T>>(std::move(initial));
    LatestValueReceiver<T> receiver(slot);
    LatestValueSender<T> sender(std::make_shared<sync_detail::LatestValueSenderLife<T>>(std::move(slot)));
    return {std::move(sender), std::move(receiver)};
}

}  // namespace ambrelis::kiosk
