/*
 * Gathers the server's state and one reading of the clock into StatusInputs, then renders them as
 * the status document.
 */
#include "api/status.hpp"

#include "api/health.hpp"
#include "api/status_document.hpp"
#include "api/utc_text.hpp"

namespace ambrelis::kiosk::api {

http::Response get_status(const AppState& state) {
    StatusInputs inputs{app_version(),   state.observer,
                        state.time_zone, std::chrono::system_clock::now(),
                        std::nullopt,    state.tle_status ? state.tle_status->report() : TleSourceReport{},
                        state.positions.mode};
    // The pointer is held while its time is copied, so a newer publication cannot take the
    // snapshot away meanwhile.
    if (const PublishedSkyPtr published = state.sky_rx.current()) {
        inputs.snapshot = SnapshotTime{rfc3339_utc(published->sky.timestamp), published->sky.timestamp};
    }
    return http::Response::json(status_document(inputs));
}

}  // namespace ambrelis::kiosk::api
