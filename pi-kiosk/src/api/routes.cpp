#include "api/routes.hpp"

#include "api/health.hpp"
#include "api/observer.hpp"

namespace ambrelis::kiosk::api {

http::Router api_routes(const AppState& state) {
    using http::RequestInfo;
    http::Router router;
    // In this order; a handler that needs the state gets a copy of it per request.
    router.get("/v1/health", [](const RequestInfo&) { return health(); });
    router.get("/v1/observer", [state](const RequestInfo&) { return get_observer(state); });
    // GET  /v1/sky, /v1/sky/stream, /v1/sky/celestials, /v1/sky/satellites,
    // POST /v1/tle/refresh and GET /v1/passes/:name are added here with their handlers.
    return router;
}

}  // namespace ambrelis::kiosk::api
