#pragma once
// The API route table, registered under "/api" by start-up.

#include "app/app_state.hpp"
#include "app/compute_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {

// The API routes, without the "/api" prefix. Each handler reads the shared parts of `state`;
// pass predictions run on `compute`.
http::Router api_routes(const AppState& state, ComputeExecutor compute);

}  // namespace ambrelis::kiosk::api
