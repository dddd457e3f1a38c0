#pragma once
// Deadlines of open connections, enforced by one periodic sweep instead of a timer armed and
// cancelled around every read and write. Setting a deadline is one store of a time; the sweep
// looks at every registered connection a few times a second and has those past their deadline
// closed on their own executor. A deadline is thus enforced up to one sweep period late (a tenth
// of the shortest limit, at most a second), never early.

#include <utility>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

namespace ambrelis::kiosk::http {

namespace asio = boost::asio;

class DeadlineSweep;

// The base of an object with one deadline at a time (a connection). Objects must be owned by a
// std::shared_ptr: the sweep keeps one alive while its expiry is pending on its executor.
class Deadlined : public std::enable_shared_from_this<Deadlined> {
public:
    using Clock = std::chrono::steady_clock;

    // Registers with `sweep`; without one, no deadline is ever enforced.
    explicit Deadlined(std::shared_ptr<DeadlineSweep> sweep);
    virtual ~Deadlined();
    Deadlined(const Deadlined&) = delete;
    Deadlined& operator=(const Deadlined&) = delete;

    // The deadline is `limit` from now (zero: none), in place of any earlier one. Callable from any
    // thread; cheap (a clock read and a relaxed store).
    void expire_after(Clock::duration limit);
    void expire_never();

protected:
    // The executor deadline_passed() runs on (the connection's).
    virtual asio::any_io_executor deadline_executor() = 0;
    // Called on deadline_executor() once the deadline has passed; the deadline is cleared first.
    virtual void deadline_passed() = 0;

private:
    friend class DeadlineSweep;
    static constexpr Clock::rep kNever = std::chrono::steady_clock::duration::max().count();

    void expire_if_due();

    std::shared_ptr<DeadlineSweep> sweep_;
    std::atomic<Clock::rep> due_{kNever};  // steady_clock ticks since its epoch
    Deadlined* prev_ = nullptr;            // the sweep's list, guarded by its mutex
    Deadlined* next_ = nullptr;
};

class DeadlineSweep {
public:
    using Clock = std::chrono::steady_clock;

    // Starts a sweep on `executor` for deadlines of these lengths (zero: no limit), every tenth of
    // the shortest (between 10 ms and 1 s); it runs until the executor's context stops. Null when
    // every length is zero: there is nothing to enforce.
    static std::shared_ptr<DeadlineSweep> start(asio::any_io_executor executor,
                                                std::initializer_list<Clock::duration> limits);

    // One pass over the registered objects: those past their deadline get deadline_passed() posted.
    void sweep(Clock::time_point now);

private:
    friend class Deadlined;
    void add(Deadlined& item);
    void remove(Deadlined& item);

    std::mutex mutex_;
    Deadlined* head_ = nullptr;
};

}  // namespace ambrelis::kiosk::http
