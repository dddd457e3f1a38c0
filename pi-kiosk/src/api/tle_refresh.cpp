/*
 * Reports the catalogue's size as JSON, reading it under the lock and rendering it afterwards.
 */
#include "api/tle_refresh.hpp"

#include <cstddef>

#include "json/record_writer.hpp"

namespace ambrelis::kiosk::api {
namespace {

// The lock is released when this returns.
boost::asio::awaitable<std::size_t> catalogue_size(TleCatalog tles) {
    // The guard lives until the coroutine ends; only the count leaves it, so no reference into the
    // list outlasts the lock.
    const auto list = co_await tles->read();
    co_return list->size();
}

constexpr auto kRefreshRecord = json_record<std::size_t>({
    {"tle_count", [](JsonWriter& json, const std::size_t& count, KeyOrder) { json.unsigned_integer(count); }},
});

}  // namespace

boost::asio::awaitable<http::Response> refresh_tle(TleCatalog tles) {
    const std::size_t count = co_await catalogue_size(std::move(tles));
    co_return http::Response::json(kRefreshRecord.text(count, KeyOrder::sorted));
}

}  // namespace ambrelis::kiosk::api
