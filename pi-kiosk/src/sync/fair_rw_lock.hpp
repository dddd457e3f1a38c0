#pragma once
// An asynchronous read-write lock around a value, for Asio coroutines.
//
// Fairness: requests are served strictly in arrival order. A writer that waits for the current
// readers holds back every reader that arrives after it, so a steady stream of readers cannot
// starve it; when the head of the queue is a run of readers, the whole run is admitted together.
// A waiting coroutine yields its thread; when its turn comes, the lock is handed to it (counted
// as held before it runs) and it is resumed on its own executor. Safe on a multi-threaded
// io_context: the bookkeeping sits behind a short mutex that is never held while a waiter runs.

#include <utility>

#include <cassert>
#include <deque>
#include <mutex>
#include <type_traits>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "sync/posted_handler.hpp"

namespace ambrelis::kiosk {

template <class T>
class FairRwLock {
public:
    // Holds the lock while alive; shared (const access) or exclusive (mutable access).
    template <bool Exclusive>
    class Guard {
    public:
        using Value = std::conditional_t<Exclusive, T, const T>;

        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                lock_ = std::exchange(other.lock_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        Value& operator*() const { return lock_->value_; }
        Value* operator->() const { return &lock_->value_; }

    private:
        friend class FairRwLock;
        explicit Guard(FairRwLock* lock) : lock_(lock) {}
        void release() {
            if (!lock_) return;
            if constexpr (Exclusive) {
                std::exchange(lock_, nullptr)->release_write();
            } else {
                std::exchange(lock_, nullptr)->release_read();
            }
        }
        FairRwLock* lock_;
    };
    using ReadGuard = Guard<false>;
    using WriteGuard = Guard<true>;

    explicit FairRwLock(T value) : value_(std::move(value)) {}
    FairRwLock(const FairRwLock&) = delete;
    FairRwLock& operator=(const FairRwLock&) = delete;

    boost::asio::awaitable<ReadGuard> read() {
        co_await acquire(Mode::read);
        co_return ReadGuard(this);
    }

    boost::asio::awaitable<WriteGuard> write() {
        co_await acquire(Mode::write);
        co_return WriteGuard(this);
    }

private:
    enum class Mode { read, write };
    using Resume = sync_detail::PostedHandler;

    struct Waiter {
        Mode mode;
        Resume resume;
    };

    // Completes once the lock is held in the given mode. Taken at once (without suspending)
    // when nobody queues and the lock is compatible; otherwise the caller joins the queue.
    boost::asio::awaitable<void> acquire(Mode mode) {
        {
            std::lock_guard lock(mutex_);
            if (try_grant_locked(mode)) co_return;
        }
        co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this, mode](auto handler) {
                Resume resume(std::move(handler));
                {
                    std::lock_guard lock(mutex_);
                    if (!try_grant_locked(mode)) {
                        queue_.push_back(Waiter{mode, std::move(resume)});
                        return;
                    }
                }
                std::move(resume).post();  // freed between the first check and now
            },
            boost::asio::use_awaitable);
    }

    // Grants the lock to a newcomer if the queue is empty and the lock is compatible.
    bool try_grant_locked(Mode mode) {
        if (!queue_.empty() || writer_active_) return false;
        if (mode == Mode::read) {
            ++readers_;
            return true;
        }
        if (readers_ != 0) return false;
        writer_active_ = true;
        return true;
    }

    // Hands the lock to the head of the queue: one writer, or the run of readers at the head.
    std::vector<Resume> admit_waiters_locked() {
        std::vector<Resume> admitted;
        if (writer_active_) return admitted;
        while (!queue_.empty()) {
            Waiter& head = queue_.front();
            if (head.mode == Mode::write) {
                if (readers_ == 0 && admitted.empty()) {
                    writer_active_ = true;
                    admitted.push_back(std::move(head.resume));
                    queue_.pop_front();
                }
                break;
            }
            ++readers_;
            admitted.push_back(std::move(head.resume));
            queue_.pop_front();
        }
        return admitted;
    }

    void release_read() {
        std::vector<Resume> admitted;
        {
            std::lock_guard lock(mutex_);
            assert(readers_ > 0);
            if (--readers_ == 0) admitted = admit_waiters_locked();
        }
        for (auto& resume : admitted) std::move(resume).post();
    }

    void release_write() {
        std::vector<Resume> admitted;
        {
            std::lock_guard lock(mutex_);
            assert(writer_active_);
            writer_active_ = false;
            admitted = admit_waiters_locked();
        }
        for (auto& resume : admitted) std::move(resume).post();
    }

    std::mutex mutex_;
    std::size_t readers_ = 0;
    bool writer_active_ = false;
    std::deque<Waiter> queue_;
    T value_;
};

}  // namespace ambrelis::kiosk
