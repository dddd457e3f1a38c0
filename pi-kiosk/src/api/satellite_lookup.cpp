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

// Not a coroutine: the job is built here, outside any coroutine frame, and moved to the pool.
boost::asio::awaitable<std::optional<std::string>> work_on_pool(PoolExecutor compute, TleEntry satellite,
                                                                std::chrono::system_clock::time_point now,
                                                                SatelliteWork work) {
    return run_on_pool(compute,
                       [satellite = std::move(satellite), now, work = std::move(work)]() -> std::optional<std::string> {
                           try {
                               return work(satellite, now);
                           } catch (const std::exception&) {
                               return std::nullopt;
                           }
                       });
}

}  // namespace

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

boost::asio::awaitable<http::Response> answer_for_satellite(TleCatalog tles, std::string name, SatelliteMatcher match,
                                                            PoolExecutor compute, WallClock now, SatelliteWork work,
                                                            std::string failure_text) {
    std::optional<TleEntry> satellite = co_await find_in_catalogue(std::move(tles), name, match);
    if (!satellite) co_return http::Response::json(satellite_not_found_document(name), http::Status::not_found);

    const auto instant = now();
    if (instant.time_since_epoch().count() < 0) {
        co_return http::Response::text(http::Status::internal_server_error, kClockBefore1970Text);
    }
    std::optional<std::string> document =
        co_await work_on_pool(compute, std::move(*satellite), instant, std::move(work));
    if (!document) co_return http::Response::text(http::Status::internal_server_error, std::move(failure_text));
    co_return http::Response::json(std::move(*document));
}

}  // namespace ambrelis::kiosk::api
