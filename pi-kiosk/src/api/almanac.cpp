/*
 * Answers a request for one local date's almanac, from the cache or by computing it on the pool.
 * get_almanac reads the query and gathers the shared state; answer_almanac settles the date, looks
 * in the cache, takes a job slot and awaits compute_on_pool. The pool job owns what it needs, and
 * its Outcome is turned into a response back in the coroutine. Only a finished document is put
 * into the cache.
 */
#include "api/almanac.hpp"

#include <optional>
#include <string>
#include <variant>

#include "ambrelis/core/almanac.hpp"
#include "api/almanac_document.hpp"
#include "api/passes_document.hpp"
#include "http/router.hpp"
#include "sync/run_on_pool.hpp"
#include "zone/civil_days.hpp"

namespace ambrelis::kiosk::api {
namespace {

constexpr double kUnixEpochJd = 2440587.5;
constexpr std::int64_t kNoonS = 43200;

double jd_of_utc_s(std::int64_t utc_s) { return kUnixEpochJd + static_cast<double>(utc_s) / 86400.0; }

// Local midnight to local midnight, and local noon to the next local noon, as UTC instants.
core::JdWindow local_window(const zone::ZoneRules& zone, std::int64_t local_day, std::int64_t from_s) {
    // Each end is converted by itself, so a day on which the clocks change gets its true length,
    // such as 23 or 25 hours. With from_s = 43200 the window runs from noon to noon and holds one
    // whole night.
    return {jd_of_utc_s(zone.utc_of_local(local_day * 86400 + from_s)),
            jd_of_utc_s(zone.utc_of_local((local_day + 1) * 86400 + from_s))};
}

// One local date's almanac, as it is computed on the pool.
struct AlmanacDay {
    core::Observer observer;
    std::shared_ptr<const zone::ZoneRules> zone;
    AlmanacDate date;
    std::int64_t local_day;
};

std::optional<std::string> compute_document(const AlmanacDay& day) noexcept {
    try {
        const core::Almanac almanac = core::compute_almanac(day.observer, local_window(*day.zone, day.local_day, 0),
                                                            local_window(*day.zone, day.local_day, kNoonS));
        return almanac_document(day.date, *day.zone, day.observer, almanac);
    } catch (const std::exception&) {
        // The job that calls this is noexcept, so a failure has to travel as an empty optional;
        // answer_almanac makes it a 500.
        return std::nullopt;
    }
}

struct Outcome {
    std::optional<std::string> document;
    // When set, document is empty too, so this must be looked at first to tell a departed client
    // from a failed computation.
    bool abandoned = false;
};

// Not a coroutine: the job is built here and moved to the pool; the slot is given back when it ends.
boost::asio::awaitable<Outcome> compute_on_pool(PoolExecutor pool, core::CancelCheck client_gone,
                                                std::optional<JobSlots::Slot> slot, AlmanacDay day) {
    return run_on_pool(
        pool, [day = std::move(day), client_gone = std::move(client_gone), slot = std::move(slot)]() mutable noexcept {
            Outcome outcome;
            // Asked when the job starts, since the client may have left while it waited for the
            // pool; an empty check counts as still there.
            if (client_gone && client_gone()) {
                outcome.abandoned = true;
            } else {
                outcome.document = compute_document(day);
            }
            slot.reset();
            return outcome;
        });
}

}  // namespace

boost::asio::awaitable<http::Response> get_almanac(const AppState& state, ComputeLane lane,
                                                   const http::RequestInfo& request) {
    auto query = read_almanac_query(request.query);
    if (auto* error = std::get_if<QueryError>(&query)) {
        return http::ready(http::Response::json(error_document(http::query_rejection_text(error->message)),
                                                http::Status::bad_request));
    }
    auto zone = state.zone ? state.zone : std::make_shared<const zone::ZoneRules>(zone::ZoneRules::utc());
    return answer_almanac({.observer = state.observer,
                           .zone = std::move(zone),
                           .cache = state.almanacs,
                           .query = std::get<AlmanacQuery>(query),
                           .lane = std::move(lane)});
}

// The request is taken by value so that it lives in the coroutine frame across the co_await.
boost::asio::awaitable<http::Response> answer_almanac(AlmanacRequest request) {
    AlmanacDate date{};
    if (request.query.date) {
        date = *request.query.date;
    } else {
        const std::int64_t utc_s =
            std::chrono::duration_cast<std::chrono::seconds>(request.now().time_since_epoch()).count();
        // The offset is added before the split into days: at 02:00 UTC with an offset of -14400 s
        // it is 22:00 of the day before, and that is the date answered for.
        const zone::CivilDate today =
            zone::civil_from_days(zone::days_of_seconds(utc_s + request.zone->utc_offset_s(utc_s)));
        date = {static_cast<std::int32_t>(today.year), today.month, today.day};
    }
    const std::int64_t local_day = zone::days_from_civil(date.year, date.month, date.day);
    // Looked up before a slot is taken, so a kept date is answered even when all slots are in use.
    if (std::optional<std::string> kept = request.cache->find(local_day)) {
        co_return http::Response::json(std::move(*kept));
    }

    const ComputeLane& lane = request.lane;
    std::optional<JobSlots::Slot> slot = lane.slots ? lane.slots->try_take(lane.client_gone) : std::nullopt;
    // Without a slots object there is no limit and an empty slot is fine; only with one does an
    // empty slot mean busy.
    if (lane.slots && !slot) co_return busy_response();
    AlmanacDay day{std::move(request.observer), std::move(request.zone), date, local_day};
    Outcome outcome = co_await compute_on_pool(lane.pool, lane.client_gone, std::move(slot), std::move(day));
    if (outcome.abandoned) {
        co_return http::Response::json(error_document("the client closed its connection"),
                                       http::Status::service_unavailable);
    }
    if (!outcome.document) co_return http::Response::text(http::Status::internal_server_error, "almanac failed");
    // keep gets its own copy, so the document can still be moved into the response below.
    request.cache->keep(local_day, *outcome.document);
    co_return http::Response::json(std::move(*outcome.document));
}

}  // namespace ambrelis::kiosk::api
