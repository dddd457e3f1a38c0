#pragma once
// Counters the handlers keep for the metrics endpoint, shared by every copy of the state.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "http/request_counters.hpp"

namespace ambrelis::kiosk::api {

struct ApiMetrics {
    std::atomic<std::uint64_t> open_stream_clients{0};
    std::atomic<std::uint64_t> predictions{0};
    std::atomic<std::uint64_t> prediction_ns{0};  // summed over every prediction
    std::shared_ptr<http::RequestCounters> requests = std::make_shared<http::RequestCounters>();

    void prediction_took(std::chrono::steady_clock::duration elapsed) {
        predictions.fetch_add(1, std::memory_order_relaxed);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        prediction_ns.fetch_add(static_cast<std::uint64_t>(ns < 0 ? 0 : ns), std::memory_order_relaxed);
    }
};

// Counts one open event stream for as long as it lives.
class OpenStreamClient {
public:
    explicit OpenStreamClient(std::shared_ptr<ApiMetrics> metrics) : metrics_(std::move(metrics)) {
        if (metrics_) metrics_->open_stream_clients.fetch_add(1, std::memory_order_relaxed);
    }
    ~OpenStreamClient() {
        if (metrics_) metrics_->open_stream_clients.fetch_sub(1, std::memory_order_relaxed);
    }
    OpenStreamClient(const OpenStreamClient&) = delete;
    OpenStreamClient& operator=(const OpenStreamClient&) = delete;

private:
    std::shared_ptr<ApiMetrics> metrics_;
};

}  // namespace ambrelis::kiosk::api
