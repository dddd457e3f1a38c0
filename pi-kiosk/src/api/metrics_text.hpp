#pragma once
// GET /metrics in the Prometheus text exposition format, version 0.0.4: one "# HELP" and one
// "# TYPE" line per metric, then its samples; a metric with nothing to report (no snapshot yet)
// has no sample.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/request_counters.hpp"
#include "sky/tle_source_status.hpp"

namespace ambrelis::kiosk::api {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

struct MetricsInputs {
    std::chrono::system_clock::time_point now;
    std::optional<double> snapshot_compute_s;
    std::optional<double> snapshot_age_s;
    TleSourceReport tle;
    std::uint64_t open_stream_clients = 0;
    std::vector<http::RouteRequestTotals> requests;
    std::uint64_t predictions = 0;
    double prediction_s_sum = 0.0;
};

std::string metrics_text(const MetricsInputs& metrics);

// A sample value: shortest round-trip decimal, "NaN", "+Inf" or "-Inf".
std::string metric_value(double value);

// A label value with backslash, double quote and line feed escaped.
std::string escaped_label_value(std::string_view value);

}  // namespace ambrelis::kiosk::api
