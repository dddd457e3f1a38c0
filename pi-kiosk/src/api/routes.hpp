#pragma once
// The API route table, registered under "/api" by start-up.

#include "api/app_state.hpp"
#include "sync/run_on_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {

// The API routes, without the "/api" prefix. Each handler reads the shared parts of `state`;
// pass predictions run on `compute`.
http::Router api_routes(const AppState& state, PoolExecutor compute);

}  // namespace ambrelis::kiosk::api
