#pragma once
// The almanac documents already computed, by local date: the last few asked for, shared by every
// request (a kiosk asks for today's every few minutes). Thread-safe.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ambrelis::kiosk::api {

class AlmanacCache {
public:
    static constexpr std::size_t kCapacity = 4;

    // The document of the date (days since 1970-01-01, local), when kept.
    std::optional<std::string> find(std::int64_t local_day) const {
        const std::lock_guard lock(mutex_);
        for (const auto& [day, document] : documents_) {
            if (day == local_day) return document;
        }
        return std::nullopt;
    }

    // Keeps the document, dropping the oldest kept beyond kCapacity.
    void keep(std::int64_t local_day, std::string document) {
        const std::lock_guard lock(mutex_);
        for (const auto& kept : documents_) {
            if (kept.first == local_day) return;
        }
        documents_.emplace_back(local_day, std::move(document));
        if (documents_.size() > kCapacity) documents_.pop_front();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<std::int64_t, std::string>> documents_;
};

}  // namespace ambrelis::kiosk::api
