#include "api/satellites.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/shadow.hpp"
#include "api/apparent_passes.hpp"
#include "api/passes_document.hpp"
#include "api/satellite_lookup.hpp"
#include "api/satellite_passes_document.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {
namespace {

using SystemTime = std::chrono::system_clock::time_point;

// The detailed passes and their document, run on the compute pool.
std::optional<std::string> predict_details_document(const TleEntry& satellite, const core::Observer& observer,
                                                    SystemTime now, double days, double min_peak_alt_deg,
                                                    bool visible_only, ApiMetrics* metrics,
                                                    const core::CancelCheck& cancelled, const Positions& positions) {
    const auto started = std::chrono::steady_clock::now();
    const core::Time start = core::Time::from_epoch(now);
    std::vector<core::PassDetails> passes =
        positions.is_apparent()
            ? core::predict_pass_details_with(
                  apparent_sighting_at(satellite.satellite, observer, start, positions, cancelled), observer, start,
                  days, min_peak_alt_deg)
            : core::predict_pass_details(satellite.satellite, observer, start, days, min_peak_alt_deg, cancelled);
    if (cancelled && cancelled()) return std::nullopt;  // discarded: neither timed nor rendered
    if (metrics) metrics->prediction_took(std::chrono::steady_clock::now() - started);
    if (visible_only) {
        std::erase_if(passes, [](const core::PassDetails& pass) { return !pass.visible; });
    }
    const SatellitePassesHeader header{satellite.name,   satellite.satellite.elements().catalog_number,
                                       observer.name,    days,
                                       min_peak_alt_deg, visible_only};
    return satellite_passes_document(header, passes);
}

}  // namespace

SatelliteNow satellite_now(const TleEntry& satellite, const core::Observer& observer, SystemTime now,
                           const Positions& positions) {
    const core::Time t = core::Time::from_epoch(now);
    const sgp4::ElementSet& elements = satellite.satellite.elements();
    SatelliteNow answer{satellite.name,
                        elements.catalog_number,
                        std::chrono::time_point_cast<SystemTime::duration>(elements.epoch_utc()),
                        (t.jd_utc - elements.epoch_jd_whole()) - elements.epoch_jd_fraction(),
                        now,
                        std::nullopt};
    const core::ObserverFrame frame(observer);
    const auto sighting = positions.is_apparent() ? core::sight_satellite_exact_epoch(satellite.satellite, frame, t)
                                                  : core::sight_satellite(satellite.satellite, frame, t);
    if (sighting) {
        core::AltAz altaz = sighting->topocentric.altaz();
        if (positions.is_apparent()) {
            altaz.altitude_deg = core::refracted_altitude_deg(core::astrometry_at(observer, t, positions.apparent),
                                                              altaz.altitude_deg);
        }
        answer.position = SatellitePosition{altaz.altitude_deg, altaz.azimuth_deg, sighting->topocentric.range_km,
                                            core::satellite_illumination(sighting->teme_km, t)};
    }
    return answer;
}

boost::asio::awaitable<http::Response> get_satellite(const AppState& state, ComputeLane lane,
                                                     const http::RequestInfo& request) {
    return answer_satellite(state.tles, state.observer, request.path_param, std::move(lane),
                            &std::chrono::system_clock::now, state.positions);
}

boost::asio::awaitable<http::Response> answer_satellite(TleCatalog tles, core::Observer observer, std::string name,
                                                        ComputeLane lane, WallClock now, Positions positions) {
    SatelliteWork work = [observer = std::move(observer), positions](const TleEntry& satellite, SystemTime instant,
                                                                     const core::CancelCheck&) {
        return std::optional<std::string>(satellite_document(satellite_now(satellite, observer, instant, positions)));
    };
    return answer_for_satellite(std::move(tles), std::move(name), &find_satellite_or_number, std::move(lane), now,
                                std::move(work), "satellite position failed");
}

boost::asio::awaitable<http::Response> get_satellite_passes(const AppState& state, ComputeLane lane,
                                                            const http::RequestInfo& request) {
    auto query = read_satellite_pass_query(request.query);
    if (auto* error = std::get_if<QueryError>(&query)) {
        return http::ready(http::Response::json(error_document(http::query_rejection_text(error->message)),
                                                http::Status::bad_request));
    }
    return answer_satellite_passes(state.tles, state.observer, request.path_param, std::get<SatellitePassQuery>(query),
                                   std::move(lane), &std::chrono::system_clock::now, state.metrics, state.positions);
}

boost::asio::awaitable<http::Response> answer_satellite_passes(TleCatalog tles, core::Observer observer,
                                                               std::string name, SatellitePassQuery query,
                                                               ComputeLane lane, WallClock now,
                                                               std::shared_ptr<ApiMetrics> metrics,
                                                               Positions positions) {
    const double days = effective_days(query.passes.days);
    const double min_peak_alt_deg = effective_min_peak_alt_deg(query.passes.min_alt);
    const bool visible_only = query.visible.value_or(false);
    SatelliteWork work = [observer = std::move(observer), days, min_peak_alt_deg, visible_only,
                          metrics = std::move(metrics), positions](const TleEntry& satellite, SystemTime instant,
                                                                   const core::CancelCheck& cancelled) {
        return predict_details_document(satellite, observer, instant, days, min_peak_alt_deg, visible_only,
                                        metrics.get(), cancelled, positions);
    };
    return answer_for_satellite(std::move(tles), std::move(name), &find_satellite_or_number, std::move(lane), now,
                                std::move(work), "pass prediction failed");
}

}  // namespace ambrelis::kiosk::api
