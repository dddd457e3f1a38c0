#include "api/satellite_lookup.hpp"

#include <exception>

#include "api/passes_document.hpp"
#include "text/lowercase.hpp"

namespace ambrelis::kiosk::api {
namespace {

// The catalogue number written as `requested`: one to nine decimal digits; nothing otherwise.
std::optional<std::int32_t> catalog_number_written(std::string_view requested) {
    if (requested.empty() || requested.size() > 9) return std::nullopt;
    std::int32_t number = 0;
    for (const char c : requested) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Whether the entry's name, lower-cased, contains `wanted` (lower-cased already).
bool name_contains(const TleEntry& entry, const std::string& wanted) {
    return unicode_lowercase(entry.name).find(wanted) != std::string::npos;
}

// Looks the name up under the catalogue's read lock, which is released when this returns.
boost::asio::awaitable<std::optional<TleEntry>> find_in_catalogue(TleCatalog tles, std::string name,
                                                                  SatelliteMatcher match) {
    const auto list = co_await tles->read();
    co_return match(*list, name);
}

// What became of the job on the pool.
struct WorkOutcome {
    std::optional<std::string> document;  // nothing: failed or abandoned
    bool abandoned = false;               // the client went away before the work ended
};

// Not a coroutine: the job is built here, outside any coroutine frame, and moved to the pool. The
// slot, if any, is given back when the job ends or is dropped unrun.
boost::asio::awaitable<WorkOutcome> work_on_pool(ComputeLane lane, std::optional<JobSlots::Slot> slot,
                                                 TleEntry satellite, std::chrono::system_clock::time_point now,
                                                 SatelliteWork work) {
    return run_on_pool(lane.pool, [client_gone = std::move(lane.client_gone), slot = std::move(slot),
                                   satellite = std::move(satellite), now, work = std::move(work)]() mutable noexcept {
        const auto gone = [&client_gone] { return client_gone && client_gone(); };
        WorkOutcome outcome;
        // Work queued for a client that has gone since is dropped before it starts.
        if (gone()) {
            outcome.abandoned = true;
        } else {
            try {
                outcome.document = work(satellite, now, client_gone);
            } catch (const std::exception&) {
                // A throw is a failure: no document.
            }
            outcome.abandoned = gone();
        }
        // Given back before the answer goes home: once it is sent, the client's socket (which the
        // slot's test reads) may close.
        slot.reset();
        if (outcome.abandoned) outcome.document.reset();
        return outcome;
    });
}

}  // namespace

http::Response busy_response() {
    http::Response response = http::Response::json(error_document("too many computations waiting; try again later"),
                                                   http::Status::service_unavailable);
    response.header(http::Field::retry_after, std::to_string(kBusyRetryAfterS));
    return response;
}

std::optional<TleEntry> find_satellite(const TleList& satellites, std::string_view requested_name) {
    const std::string wanted = unicode_lowercase(requested_name);
    for (const TleEntry& entry : satellites) {
        if (name_contains(entry, wanted)) return entry;
    }
    return std::nullopt;
}

std::optional<TleEntry> find_satellite_or_number(const TleList& satellites, std::string_view requested) {
    const std::string wanted = unicode_lowercase(requested);
    const std::optional<std::int32_t> number = catalog_number_written(requested);
    for (const TleEntry& entry : satellites) {
        if (number && entry.satellite.elements().catalog_number == *number) return entry;
        if (name_contains(entry, wanted)) return entry;
    }
    return std::nullopt;
}

SatelliteRequest satellite_request(const AppState& state, ComputeLane lane, const http::RequestInfo& request) {
    return {.tles = state.tles,
            .name = request.path_param,
            .observer = state.observer,
            .positions = state.positions,
            .metrics = state.metrics,
            .lane = std::move(lane)};
}

boost::asio::awaitable<http::Response> answer_for_satellite(SatelliteRequest request, SatelliteJob job) {
    std::optional<TleEntry> satellite = co_await find_in_catalogue(std::move(request.tles), request.name, job.match);
    if (!satellite) {
        co_return http::Response::json(satellite_not_found_document(request.name), http::Status::not_found);
    }

    const auto instant = request.now();
    if (instant.time_since_epoch().count() < 0) {
        co_return http::Response::text(http::Status::internal_server_error, kClockBefore1970Text);
    }
    const ComputeLane& lane = request.lane;
    std::optional<JobSlots::Slot> slot = lane.slots ? lane.slots->try_take(lane.client_gone) : std::nullopt;
    if (lane.slots && !slot) co_return busy_response();
    WorkOutcome outcome = co_await work_on_pool(std::move(request.lane), std::move(slot), std::move(*satellite),
                                                instant, std::move(job.work));
    if (outcome.abandoned) {
        co_return http::Response::json(error_document("the client closed its connection"),
                                       http::Status::service_unavailable);
    }
    if (!outcome.document) {
        co_return http::Response::text(http::Status::internal_server_error, std::move(job.failure_text));
    }
    co_return http::Response::json(std::move(*outcome.document));
}

}  // namespace ambrelis::kiosk::api
