#pragma once
// The API route table, registered under "/api" by start-up.

#include <memory>

#include "api/app_state.hpp"
#include "sync/job_slots.hpp"
#include "sync/run_on_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::api {

// Where the computations that requests ask for run. Pass predictions may take seconds: they have
// their own pool and a bound on how many may wait or run there (more are answered 503 at once).
// A satellite's position takes microseconds and runs on its own pool, so it never waits behind
// a prediction.
struct ComputePools {
    PoolExecutor predictions;
    std::shared_ptr<JobSlots> prediction_slots;
    PoolExecutor lookups;
};

// The API routes, without the "/api" prefix. Each handler reads the shared parts of `state`.
// Work for a client that has closed its connection is dropped, or abandoned at its next step.
http::Router api_routes(const AppState& state, ComputePools pools);

}  // namespace ambrelis::kiosk::api
