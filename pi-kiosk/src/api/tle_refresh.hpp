#pragma once
// POST /api/v1/tle/refresh: how many element sets the catalogue holds. It starts no download;
// the catalogue changes only on the refresh loop's own schedule.

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "http/response.hpp"
#include "sky/tle_catalog.hpp"

namespace ambrelis::kiosk::api {

// {"tle_count":N}, always 200. The read lock is held only to read the size.
boost::asio::awaitable<http::Response> refresh_tle(TleCatalog tles);

}  // namespace ambrelis::kiosk::api
