/*
 * Counts answered requests by route and status class. `row` hands out a shared block of counters
 * that is then bumped without the lock, and `totals` copies the values out in row order.
 */
#include "http/request_counters.hpp"

namespace ambrelis::kiosk::http {

void RouteRequestCount::count(Status status) {
    const unsigned code = static_cast<unsigned>(status);
    // Other codes have no slot and are dropped; 404 gives 404 / 100 - 1 = 3, the 4xx slot.
    if (code < 100 || code > 599) return;
    by_status_class[code / 100 - 1].fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<RouteRequestCount> RequestCounters::row(std::string_view route) {
    const std::lock_guard lock(mutex_);
    for (const auto& [name, row] : rows_) {
        if (name == route) return row;
    }
    // Each row has its own allocation, so pointers already handed out survive growth of the
    // vector.
    rows_.emplace_back(std::string(route), std::make_shared<RouteRequestCount>());
    return rows_.back().second;
}

std::vector<RouteRequestTotals> RequestCounters::totals() const {
    const std::lock_guard lock(mutex_);
    std::vector<RouteRequestTotals> totals;
    totals.reserve(rows_.size());
    for (const auto& [name, row] : rows_) {
        RouteRequestTotals line{name, {}};
        for (std::size_t i = 0; i < line.by_status_class.size(); ++i) {
            line.by_status_class[i] = row->by_status_class[i].load(std::memory_order_relaxed);
        }
        totals.push_back(std::move(line));
    }
    return totals;
}

}  // namespace ambrelis::kiosk::http
