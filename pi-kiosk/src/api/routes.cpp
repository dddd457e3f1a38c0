/*
 * Binds each API path to its handler and picks, for the routes that compute, the pool their work
 * runs on. Those handlers receive a lane, built afresh for each request because it carries that
 * request's own check for a departed client; the others run without one. The paths start at "/v1",
 * so the caller has to mount the returned router under its prefix.
 */
#include "api/routes.hpp"

#include "api/almanac.hpp"
#include "api/health.hpp"
#include "api/observer.hpp"
#include "api/passes.hpp"
#include "api/satellites.hpp"
#include "api/sky.hpp"
#include "api/sky_stream.hpp"
#include "api/status.hpp"
#include "api/tle_mirror.hpp"
#include "api/tle_refresh.hpp"

namespace ambrelis::kiosk::api {
namespace {

// Copies the pointer to the slots, not the slots: the three routes that call this share one bound,
// and a slot taken through one is missing for the others.
ComputeLane prediction_lane(const ComputePools& pools, const http::RequestInfo& request) {
    return ComputeLane(pools.predictions, pools.prediction_slots, request.client_gone);
}

// With null slots answer_for_satellite skips try_take, so a lookup is not refused as busy;
// client_gone still lets a queued one be dropped.
ComputeLane lookup_lane(const ComputePools& pools, const http::RequestInfo& request) {
    return ComputeLane(pools.lookups, nullptr, request.client_gone);
}

}  // namespace

http::Router api_routes(const AppState& state, ComputePools pools) {
    using http::RequestInfo;
    http::Router router;
    // In this order. Each route keeps its own copy of the state; per request a handler reads its
    // shared parts (a reference count each) and copies only what it keeps beyond the call.
    router.get("/v1/health", [document = health_document()](const RequestInfo&) { return health(document); });
    router.get("/v1/observer", [state](const RequestInfo&) { return get_observer(state); });
    router.get("/v1/sky", [state](const RequestInfo&) { return get_sky(state); });
    router.get("/v1/sky/stream", [state](const RequestInfo&) { return sky_stream(state); });
    router.get("/v1/sky/celestials", [state](const RequestInfo&) { return get_sky(state); });
    router.get("/v1/sky/satellites", [state](const RequestInfo&) { return get_sky(state); });
    router.post("/v1/tle/refresh", [state](const RequestInfo&) { return refresh_tle(state.tles); });
    router.get("/v1/passes/:name", [state, pools](const RequestInfo& request) {
        return get_passes(state, prediction_lane(pools, request), request);
    });
    router.get("/v1/status", [state](const RequestInfo&) { return get_status(state); });
    router.get("/v1/tle", [state](const RequestInfo& request) { return get_tle_text(state, request); });
    router.get("/v1/satellites/:name", [state, pools](const RequestInfo& request) {
        return get_satellite(state, lookup_lane(pools, request), request);
    });
    // Takes the prediction lane, unlike the position route above: with all slots taken this
    // answers 503 while the same satellite's position is still served.
    router.get("/v1/satellites/:name/passes", [state, pools](const RequestInfo& request) {
        return get_satellite_passes(state, prediction_lane(pools, request), request);
    });
    router.get("/v1/almanac", [state, pools](const RequestInfo& request) {
        return get_almanac(state, prediction_lane(pools, request), request);
    });
    return router;
}

}  // namespace ambrelis::kiosk::api
