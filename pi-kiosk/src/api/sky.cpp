/*
 * Answers with the current snapshot's already rendered bytes, so a request costs no rendering, or
 * with 503 while none exists.
 */
#include "api/sky.hpp"

namespace ambrelis::kiosk::api {

http::Response get_sky(const AppState& state) {
    const PublishedSkyPtr published = state.sky_rx.current();
    if (!published) return http::Response::empty(http::Status::service_unavailable);
    return http::Response::shared(http::Status::ok, sorted_json_bytes(published), "application/json");
}

}  // namespace ambrelis::kiosk::api
