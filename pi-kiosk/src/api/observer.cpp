/*
 * Serves the observer as JSON, choosing by the configured position mode whether the shared
 * document builder also receives the word "apparent" or an empty text.
 */
#include "api/observer.hpp"

#include "json/observer_json.hpp"

namespace ambrelis::kiosk::api {

std::string observer_json(const core::Observer& observer) { return observer_document(observer, {}); }

std::string apparent_observer_json(const core::Observer& observer) { return observer_document(observer, "apparent"); }

http::Response get_observer(AppState state) {
    return http::Response::json(state.positions.is_apparent() ? apparent_observer_json(state.observer)
                                                              : observer_json(state.observer));
}

}  // namespace ambrelis::kiosk::api
