/*
 * Closes connections that overstay their deadline, using one coroutine that wakes periodically and
 * walks an intrusive list of registered objects. An object joins the list in its constructor and
 * leaves it in its destructor, both under the sweep's mutex, while its deadline is a single atomic
 * that can be moved without locking. A pass only collects overdue objects; the expiry itself is
 * posted to each object's own executor, where the deadline is checked again before anything is
 * closed.
 */
#include "http/deadline_sweep.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ambrelis::kiosk::http {
namespace {

asio::awaitable<void> run_sweep(std::shared_ptr<DeadlineSweep> sweep, asio::any_io_executor executor,
                                DeadlineSweep::Clock::duration period) {
    asio::steady_timer timer(executor);
    for (auto next = DeadlineSweep::Clock::now() + period;; next += period) {
        timer.expires_at(next);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        const auto now = DeadlineSweep::Clock::now();
        // Waiting on absolute times keeps the passes from drifting. With a 100 ms period, a pass
        // due at 1000 that runs at 1050 is followed by 1100, but one that runs at 1500 is followed
        // by 1600.
        if (next < now - period) next = now;  // after a stall, no burst of passes to catch up
        sweep->sweep(now);
    }
}

}  // namespace

Deadlined::Deadlined(std::shared_ptr<DeadlineSweep> sweep) : sweep_(std::move(sweep)) {
    // Another thread may see the object from here on, before it is fully built; the pass skips it
    // because due_ starts at kNever and no shared_ptr owns it yet.
    if (sweep_) sweep_->add(*this);
}

Deadlined::~Deadlined() {
    if (sweep_) sweep_->remove(*this);
}

void Deadlined::expire_after(Clock::duration limit) {
    if (limit == Clock::duration::zero()) {
        expire_never();
        return;
    }
    due_.store((Clock::now() + limit).time_since_epoch().count(), std::memory_order_relaxed);
}

void Deadlined::expire_never() { due_.store(kNever, std::memory_order_relaxed); }

void Deadlined::expire_if_due() {
    // The deadline may have moved since the sweep saw it (the operation ended in time).
    if (due_.load(std::memory_order_relaxed) > Clock::now().time_since_epoch().count()) return;
    // Clearing first also makes a repeated expiry harmless: if two passes posted one before the
    // executor got to run, the second finds kNever and returns.
    expire_never();
    deadline_passed();
}

std::shared_ptr<DeadlineSweep> DeadlineSweep::start(asio::any_io_executor executor,
                                                    std::initializer_list<Clock::duration> limits) {
    // The maximum stands for "no positive limit seen" and survives the loop only when there is
    // nothing to enforce.
    Clock::duration shortest = Clock::duration::max();
    for (const auto limit : limits) {
        if (limit > Clock::duration::zero()) shortest = std::min(shortest, limit);
    }
    if (shortest == Clock::duration::max()) return nullptr;
    // A shortest limit of 5 s gives a pass every 500 ms; 50 ms is raised from 5 to 10 ms, and 60 s
    // is cut from 6 s to 1 s.
    const auto period = std::clamp<Clock::duration>(shortest / 10, std::chrono::milliseconds(10), std::chrono::seconds(1));
    auto sweep = std::make_shared<DeadlineSweep>();
    asio::co_spawn(executor, run_sweep(sweep, executor, period), asio::detached);
    return sweep;
}

void DeadlineSweep::sweep(Clock::time_point now) {
    std::vector<std::shared_ptr<Deadlined>> due;  // allocates only when a deadline has passed
    {
        const std::lock_guard lock(mutex_);
        const auto now_ticks = now.time_since_epoch().count();
        for (Deadlined* item = head_; item != nullptr; item = item->next_) {
            if (item->due_.load(std::memory_order_relaxed) > now_ticks) continue;
            // Empty when the object is being destroyed (it leaves the list once it gets the mutex).
            if (auto owner = item->weak_from_this().lock()) due.push_back(std::move(owner));
        }
    }
    // Posted outside the mutex: dropping the last reference to an object takes it in the destructor.
    for (auto& item : due) {
        // Fetched before the capture below moves `item` away.
        const auto executor = item->deadline_executor();
        asio::post(executor, [item = std::move(item)] { item->expire_if_due(); });
    }
}

void DeadlineSweep::add(Deadlined& item) {
    const std::lock_guard lock(mutex_);
    item.next_ = head_;
    if (head_ != nullptr) head_->prev_ = &item;
    head_ = &item;
}

void DeadlineSweep::remove(Deadlined& item) {
    const std::lock_guard lock(mutex_);
    // Without a predecessor the item is the head, since add() only ever inserts at the front.
    if (item.prev_ != nullptr) {
        item.prev_->next_ = item.next_;
    } else {
        head_ = item.next_;
    }
    if (item.next_ != nullptr) item.next_->prev_ = item.prev_;
}

}  // namespace ambrelis::kiosk::http
