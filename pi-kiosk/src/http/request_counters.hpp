#pragma once
// Requests answered, by route and status class (1xx to 5xx), for the metrics endpoint. Rows are
// made when routes are registered; counting is one relaxed atomic increment per response.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/response.hpp"

namespace ambrelis::kiosk::http {

// The route names of requests that match no route: answered by the fallback (the static files),
// or 404 when there is none.
inline constexpr std::string_view kFallbackRoute = "static";
inline constexpr std::string_view kUnmatchedRoute = "unmatched";

struct RouteRequestCount {
    std::array<std::atomic<std::uint64_t>, 5> by_status_class{};  // [0]: 1xx … [4]: 5xx

    void count(Status status);
};

struct RouteRequestTotals {
    std::string route;
    std::array<std::uint64_t, 5> by_status_class;
};

class RequestCounters {
public:
    // The row of `route`, made on first use.
    std::shared_ptr<RouteRequestCount> row(std::string_view route);
    // Every row in the order made.
    std::vector<RouteRequestTotals> totals() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<RouteRequestCount>>> rows_;
};

}  // namespace ambrelis::kiosk::http
