#pragma once
// The API route table, registered under "/api" by start-up.

#include "app/app_state.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {

// The API routes, without the "/api" prefix. Each handler receives its own copy of `state`.
http::Router api_routes(const AppState& state);

}  // namespace ambrelis::kiosk::api
