/*
 * Gathers the figures of the metrics response from the shared state and has them rendered as text.
 * One clock reading serves both the snapshot's age and the ages of the element sets.
 */
#include "api/metrics.hpp"

#include "api/metrics_text.hpp"

namespace ambrelis::kiosk::api {

http::Response get_metrics(const AppState& state) {
    MetricsInputs inputs;
    inputs.now = std::chrono::system_clock::now();
    // The pointer is taken once, so both figures describe the same snapshot even if a newer one is
    // published meanwhile.
    if (const PublishedSkyPtr published = state.sky_rx.current()) {
        inputs.snapshot_compute_s = published->sky.compute_s;
        inputs.snapshot_age_s = std::chrono::duration<double>(inputs.now - published->sky.timestamp).count();
    }
    if (state.tle_status) inputs.tle = state.tle_status->report();
    const ApiMetrics& metrics = *state.metrics;
    inputs.open_stream_clients = metrics.open_stream_clients.load(std::memory_order_relaxed);
    inputs.requests = metrics.requests->totals();
    inputs.predictions = metrics.predictions.load(std::memory_order_relaxed);
    // The counter holds whole nanoseconds; 2500000000 becomes 2.5 seconds.
    inputs.prediction_s_sum = static_cast<double>(metrics.prediction_ns.load(std::memory_order_relaxed)) * 1e-9;
    http::Response response = http::Response::text(http::Status::ok, metrics_text(inputs));
    response.header(http::Field::content_type, kMetricsContentType);
    return response;
}

}  // namespace ambrelis::kiosk::api
