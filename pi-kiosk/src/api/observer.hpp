#pragma once
// GET /api/v1/observer: the observer as JSON, members in declared order.

#include <string>

#include "ambrelis/core/observer.hpp"
#include "api/app_state.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::api {

// {"name":...,"latitude_deg":...,"longitude_deg":...,"elevation_m":...}
std::string observer_json(const core::Observer& observer);

// The same members, then "positions":"apparent": the document in apparent mode.
std::string apparent_observer_json(const core::Observer& observer);

http::Response get_observer(AppState state);

}  // namespace ambrelis::kiosk::api
