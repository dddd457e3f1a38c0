/*
 * Answers a passes request by reading its query, packing the prediction into a work object and
 * handing that to the shared satellite lookup. The work runs later with the entry found, predicts
 * with geometric or apparent positions and renders the document. Neither function below is itself
 * a coroutine: their bodies run at the call and they return the awaitable of the next step.
 */
#include "api/passes.hpp"

#include <variant>
#include <vector>

#include "api/apparent_passes.hpp"
#include "api/passes_document.hpp"
#include "sync/run_on_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {
namespace {

// The prediction and its document, run on the compute pool: the work of answer_passes.
struct PassPrediction {
    // The work owns its inputs, because it runs on another thread after answer_passes has
    // returned.
    core::Observer observer;
    double days;
    double min_peak_alt_deg;
    Positions positions;
    std::shared_ptr<ApiMetrics> metrics;

    std::optional<std::string> operator()(const TleEntry& satellite, std::chrono::system_clock::time_point instant,
                                          const core::CancelCheck& cancelled) const {
        // The steady clock is used for the duration because the system clock may be set while the
        // prediction runs.
        const auto started = std::chrono::steady_clock::now();
        const core::Time start = core::Time::from_epoch(instant);
        // Cancellation reaches the apparent prediction through the position function, which then
        // has no position to give, and the geometric one through its own parameter. Either way a
        // cancelled result may lack passes, hence the check that follows.
        const std::vector<core::Pass> passes =
            positions.is_apparent()
                ? core::predict_passes_with(
                      apparent_altaz_at(satellite.satellite, observer, start, positions, cancelled), start, days,
                      min_peak_alt_deg)
                : core::predict_passes(satellite.satellite, observer, start, days, min_peak_alt_deg, cancelled);
        if (cancelled && cancelled()) return std::nullopt;  // discarded: neither timed nor rendered
        if (metrics) metrics->prediction_took(std::chrono::steady_clock::now() - started);
        return passes_document(days, min_peak_alt_deg, observer.name, satellite.name, passes);
    }
};

}  // namespace

boost::asio::awaitable<http::Response> get_passes(const AppState& state, ComputeLane lane,
                                                  const http::RequestInfo& request) {
    auto query = read_pass_query(request.query);
    if (auto* error = std::get_if<QueryError>(&query)) return http::ready(http::query_rejection(error->message));
    return answer_passes(satellite_request(state, std::move(lane), request), std::get<PassQuery>(query));
}

boost::asio::awaitable<http::Response> answer_passes(SatelliteRequest request, PassQuery query) {
    // Built in a statement of its own, before the request is moved below: inside one call the
    // order of the two moves would be unspecified. The observer and metrics are taken out of the
    // request here, so what is passed on no longer carries them.
    SatelliteWork work = PassPrediction{.observer = std::move(request.observer),
                                        .days = effective_days(query.days),
                                        .min_peak_alt_deg = effective_min_peak_alt_deg(query.min_alt),
                                        .positions = request.positions,
                                        .metrics = std::move(request.metrics)};
    return answer_for_satellite(
        std::move(request),
        {.match = &find_satellite, .work = std::move(work), .failure_text = "pass prediction failed"});
}

}  // namespace ambrelis::kiosk::api
