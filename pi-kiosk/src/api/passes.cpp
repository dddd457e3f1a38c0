#include "api/passes.hpp"

#include <exception>
#include <variant>
#include <vector>

#include "api/passes_document.hpp"
#include "text/lowercase.hpp"
#include "sync/run_on_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {
namespace {

// The prediction and its document, run on the compute pool; nothing when it threw.
std::optional<std::string> predict_document(const TleEntry& satellite, const core::Observer& observer,
                                            core::Time start, double days, double min_peak_alt_deg,
                                            ApiMetrics* metrics) {
    try {
        const auto started = std::chrono::steady_clock::now();
        const std::vector<core::Pass> passes =
            core::predict_passes(satellite.satellite, observer, start, days, min_peak_alt_deg);
        if (metrics) metrics->prediction_took(std::chrono::steady_clock::now() - started);
        return passes_document(days, min_peak_alt_deg, observer.name, satellite.name, passes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Not a coroutine: the job is built here, outside any coroutine frame, and moved to the pool.
boost::asio::awaitable<std::optional<std::string>> predict_on_pool(PoolExecutor compute, TleEntry satellite,
                                                                   core::Observer observer, core::Time start,
                                                                   double days, double min_peak_alt_deg,
                                                                   std::shared_ptr<ApiMetrics> metrics) {
    return run_on_pool(compute, [satellite = std::move(satellite), observer = std::move(observer), start,
                                        days, min_peak_alt_deg, metrics = std::move(metrics)] {
        return predict_document(satellite, observer, start, days, min_peak_alt_deg, metrics.get());
    });
}

// Looks the name up under the catalogue's read lock, which is released when this returns.
boost::asio::awaitable<std::optional<TleEntry>> find_in_catalogue(TleCatalog tles, std::string name) {
    const auto list = co_await tles->read();
    co_return find_satellite(*list, name);
}

}  // namespace

std::optional<TleEntry> find_satellite(const TleList& satellites, std::string_view requested_name) {
    const std::string wanted = unicode_lowercase(requested_name);
    for (const TleEntry& entry : satellites) {
        if (unicode_lowercase(entry.name).find(wanted) != std::string::npos) return entry;
    }
    return std::nullopt;
}

boost::asio::awaitable<http::Response> get_passes(const AppState& state, PoolExecutor compute,
                                                  const http::RequestInfo& request) {
    auto query = read_pass_query(request.query);
    if (auto* error = std::get_if<QueryError>(&query)) return http::ready(http::query_rejection(error->message));
    return answer_passes(state.tles, state.observer, request.path_param, std::get<PassQuery>(query), compute,
                         &std::chrono::system_clock::now, state.metrics);
}

boost::asio::awaitable<http::Response> answer_passes(TleCatalog tles, core::Observer observer, std::string name,
                                                     PassQuery query, PoolExecutor compute, WallClock now,
                                                     std::shared_ptr<ApiMetrics> metrics) {
    const double days = effective_days(query.days);
    const double min_peak_alt_deg = effective_min_peak_alt_deg(query.min_alt);

    std::optional<TleEntry> satellite = co_await find_in_catalogue(std::move(tles), name);
    if (!satellite) co_return http::Response::json(satellite_not_found_document(name), http::Status::not_found);

    const auto instant = now();
    if (instant.time_since_epoch().count() < 0) {
        co_return http::Response::text(http::Status::internal_server_error, kClockBefore1970Text);
    }
    const core::Time start = core::Time::from_epoch(instant);

    std::optional<std::string> document =
        co_await predict_on_pool(compute, std::move(*satellite), std::move(observer), start, days, min_peak_alt_deg,
                                 std::move(metrics));
    if (!document) co_return http::Response::text(http::Status::internal_server_error, "pass prediction failed");
    co_return http::Response::json(std::move(*document));
}

}  // namespace ambrelis::kiosk::api
