#pragma once
// A bound on the jobs admitted to a pool: a job takes a slot when it is admitted and gives it back
// when it ends (or is dropped unrun), on whatever thread that happens. A job that finds every slot
// taken is refused, so the caller can answer "busy" at once instead of joining an ever longer queue.
//
// A job may come with a test of whether it is still wanted (its client is still there). When the
// slots are all taken, the holders are asked first: a slot whose job is no longer wanted stops
// counting at once, though the job keeps it until the pool reaches it and drops it. So work nobody
// waits for never stands between a live request and the pool.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ambrelis::kiosk {

class JobSlots : public std::enable_shared_from_this<JobSlots> {
public:
    // True once the job is no longer wanted. Called under the slots' lock, from the thread of a
    // later admission, while the job holds its slot: it must be cheap and safe from any thread.
    using Unwanted = std::function<bool()>;

    // A slot held by one job; given back when destroyed.
    class Slot {
    public:
        Slot(Slot&& other) noexcept : owner_(std::move(other.owner_)), id_(other.id_) {}
        Slot& operator=(Slot&&) = delete;
        Slot(const Slot&) = delete;
        ~Slot() {
            if (owner_) owner_->release(id_);
        }

    private:
        friend class JobSlots;
        Slot(std::shared_ptr<JobSlots> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
        std::shared_ptr<JobSlots> owner_;
        std::uint64_t id_;
    };

    static std::shared_ptr<JobSlots> make(std::size_t limit) { return std::shared_ptr<JobSlots>(new JobSlots(limit)); }

    // A slot, or nothing when `limit` jobs that are still wanted hold one already.
    std::optional<Slot> try_take(Unwanted unwanted = {}) {
        const std::lock_guard lock(mutex_);
        std::size_t counted = counted_holders();
        if (counted >= limit_) {
            for (Holder& holder : holders_) {
                if (holder.counted && holder.unwanted && holder.unwanted()) {
                    holder.counted = false;
                    --counted;
                }
            }
        }
        if (counted >= limit_) return std::nullopt;
        const std::uint64_t id = next_id_++;
        holders_.push_back(Holder{id, std::move(unwanted), true});
        return Slot(shared_from_this(), id);
    }

    std::size_t limit() const { return limit_; }
    // Slots held, by wanted and unwanted jobs alike.
    std::size_t held() const {
        const std::lock_guard lock(mutex_);
        return holders_.size();
    }

private:
    struct Holder {
        std::uint64_t id;
        Unwanted unwanted;
        bool counted;
    };

    explicit JobSlots(std::size_t limit) : limit_(limit) {}

    std::size_t counted_holders() const {
        return static_cast<std::size_t>(
            std::count_if(holders_.begin(), holders_.end(), [](const Holder& holder) { return holder.counted; }));
    }

    void release(std::uint64_t id) {
        const std::lock_guard lock(mutex_);
        std::erase_if(holders_, [id](const Holder& holder) { return holder.id == id; });
    }

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::vector<Holder> holders_;
    std::uint64_t next_id_ = 0;
};

}  // namespace ambrelis::kiosk
