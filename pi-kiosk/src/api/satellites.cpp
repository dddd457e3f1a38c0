/*
 * Answers two questions about one catalogue satellite: where it is now, and when it passes over
 * the observer. Both paths pack their settings into a SatelliteWork callable and give it, with the
 * request, the matcher and a failure text, to answer_for_satellite. The work later receives the
 * matched entry, the instant and a cancel check, and returns the JSON text. The passes path reads
 * its query first, so a query that cannot be read is answered before any satellite is looked up.
 */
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

// The detailed passes and their document, run on the compute pool: the work of
// answer_satellite_passes.
struct PassDetailsPrediction {
    // The settings are held by value, so the work does not lean on the request they came from,
    // which is moved away once the work is built.
    core::Observer observer;
    double days;
    double min_peak_alt_deg;
    bool visible_only;
    Positions positions;
    std::shared_ptr<ApiMetrics> metrics;

    // Returns the document's text, or nullopt when the work was cancelled. Both branches search
    // the same window from the same start and differ only in how the satellite is sighted.
    std::optional<std::string> operator()(const TleEntry& satellite, SystemTime now,
                                          const core::CancelCheck& cancelled) const {
        const auto started = std::chrono::steady_clock::now();
        const core::Time start = core::Time::from_epoch(now);
        std::vector<core::PassDetails> passes =
            positions.is_apparent()
                ? core::predict_pass_details_with(
                      apparent_sighting_at(satellite.satellite, observer, start, positions, cancelled), observer, start,
                      days, min_peak_alt_deg)
                : core::predict_pass_details(satellite.satellite, observer, start, days, min_peak_alt_deg, cancelled);
        // Asked again after the prediction, so a list cut short by a cancellation cannot go out as
        // a full answer. The check may be empty, hence the test before the call.
        if (cancelled && cancelled()) return std::nullopt;  // discarded: neither timed nor rendered
        // Taken before the filter and the rendering, so the metric covers the prediction alone.
        if (metrics) metrics->prediction_took(std::chrono::steady_clock::now() - started);
        if (visible_only) {
            std::erase_if(passes, [](const core::PassDetails& pass) { return !pass.visible; });
        }
        // The header only views the two names; the entry and this object own them and outlive the
        // call below.
        const SatellitePassesHeader header{satellite.name,   satellite.satellite.elements().catalog_number,
                                           observer.name,    days,
                                           min_peak_alt_deg, visible_only};
        return satellite_passes_document(header, passes);
    }
};

}  // namespace

// Fills in the identity and the age of the elements first, then adds a position only if the
// sighting succeeds, so a failed propagation still gives a usable answer.
SatelliteNow satellite_now(const TleEntry& satellite, const core::Observer& observer, SystemTime now,
                           const Positions& positions) {
    const core::Time t = core::Time::from_epoch(now);
    const sgp4::ElementSet& elements = satellite.satellite.elements();
    // The age in days takes off the epoch's whole part before its fraction, which keeps digits
    // that a summed Julian date would round away. With now at 2460000.75 and an epoch of 2460000.5
    // plus 0.125, it is 0.25 - 0.125 = 0.125 days, or three hours.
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
        // Refraction changes only the altitude; azimuth and range stay as sighted.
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
    return answer_satellite(satellite_request(state, std::move(lane), request));
}

boost::asio::awaitable<http::Response> answer_satellite(SatelliteRequest request) {
    // The observer is moved into the work before the request itself is moved on, so the order of
    // these two statements matters. The cancel check is ignored: this is a single position, not a
    // search.
    SatelliteWork work = [observer = std::move(request.observer), positions = request.positions](
                             const TleEntry& satellite, SystemTime instant, const core::CancelCheck&) {
        return std::optional<std::string>(satellite_document(satellite_now(satellite, observer, instant, positions)));
    };
    return answer_for_satellite(
        std::move(request),
        {.match = &find_satellite_or_number, .work = std::move(work), .failure_text = "satellite position failed"});
}

boost::asio::awaitable<http::Response> get_satellite_passes(const AppState& state, ComputeLane lane,
                                                            const http::RequestInfo& request) {
    auto query = read_satellite_pass_query(request.query);
    if (auto* error = std::get_if<QueryError>(&query)) {
        return http::ready(http::Response::json(error_document(http::query_rejection_text(error->message)),
                                                http::Status::bad_request));
    }
    return answer_satellite_passes(satellite_request(state, std::move(lane), request),
                                   std::get<SatellitePassQuery>(query));
}

boost::asio::awaitable<http::Response> answer_satellite_passes(SatelliteRequest request, SatellitePassQuery query) {
    // Observer and metrics leave the request here, before it is handed on below. A query without
    // the visible flag counts as false and keeps every pass.
    SatelliteWork work = PassDetailsPrediction{.observer = std::move(request.observer),
                                               .days = effective_days(query.passes.days),
                                               .min_peak_alt_deg = effective_min_peak_alt_deg(query.passes.min_alt),
                                               .visible_only = query.visible.value_or(false),
                                               .positions = request.positions,
                                               .metrics = std::move(request.metrics)};
    return answer_for_satellite(
        std::move(request),
        {.match = &find_satellite_or_number, .work = std::move(work), .failure_text = "pass prediction failed"});
}

}  // namespace ambrelis::kiosk::api
