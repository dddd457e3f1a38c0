#include "api/tle_refresh.hpp"

#include <cstddef>

#include "json/json_value.hpp"

namespace ambrelis::kiosk::api {
namespace {

// The lock is released when this returns.
boost::asio::awaitable<std::size_t> catalogue_size(TleCatalog tles) {
    const auto list = co_await tles->read();
    co_return list->size();
}

}  // namespace

boost::asio::awaitable<http::Response> refresh_tle(TleCatalog tles) {
    const std::size_t count = co_await catalogue_size(std::move(tles));
    JsonValue document = JsonValue::object();
    document.set("tle_count", count);
    co_return http::Response::json(to_json(document));
}

}  // namespace ambrelis::kiosk::api
