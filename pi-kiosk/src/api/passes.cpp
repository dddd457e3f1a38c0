#include "api/passes.hpp"

#include <variant>
#include <vector>

#include "api/apparent_passes.hpp"
#include "api/passes_document.hpp"
#include "sync/run_on_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {
namespace {

// The prediction and its document, run on the compute pool.
std::optional<std::string> predict_document(const TleEntry& satellite, const core::Observer& observer, core::Time start,
                                            double days, double min_peak_alt_deg, ApiMetrics* metrics,
                                            const core::CancelCheck& cancelled, const Positions& positions) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<core::Pass> passes =
        positions.is_apparent()
            ? core::predict_passes_with(apparent_altaz_at(satellite.satellite, observer, start, positions, cancelled),
                                        start, days, min_peak_alt_deg)
            : core::predict_passes(satellite.satellite, observer, start, days, min_peak_alt_deg, cancelled);
    if (cancelled && cancelled()) return std::nullopt;  // discarded: neither timed nor rendered
    if (metrics) metrics->prediction_took(std::chrono::steady_clock::now() - started);
    return passes_document(days, min_peak_alt_deg, observer.name, satellite.name, passes);
}

}  // namespace

boost::asio::awaitable<http::Response> get_passes(const AppState& state, ComputeLane lane,
                                                  const http::RequestInfo& request) {
    auto query = read_pass_query(request.query);
    if (auto* error = std::get_if<QueryError>(&query)) return http::ready(http::query_rejection(error->message));
    return answer_passes(state.tles, state.observer, request.path_param, std::get<PassQuery>(query), std::move(lane),
                         &std::chrono::system_clock::now, state.metrics, state.positions);
}

boost::asio::awaitable<http::Response> answer_passes(TleCatalog tles, core::Observer observer, std::string name,
                                                     PassQuery query, ComputeLane lane, WallClock now,
                                                     std::shared_ptr<ApiMetrics> metrics, Positions positions) {
    const double days = effective_days(query.days);
    const double min_peak_alt_deg = effective_min_peak_alt_deg(query.min_alt);
    SatelliteWork work = [observer = std::move(observer), days, min_peak_alt_deg, metrics = std::move(metrics),
                          positions](const TleEntry& satellite, std::chrono::system_clock::time_point instant,
                                     const core::CancelCheck& cancelled) {
        return predict_document(satellite, observer, core::Time::from_epoch(instant), days, min_peak_alt_deg,
                                metrics.get(), cancelled, positions);
    };
    return answer_for_satellite(std::move(tles), std::move(name), &find_satellite, std::move(lane), now,
                                std::move(work), "pass prediction failed");
}

}  // namespace ambrelis::kiosk::api
