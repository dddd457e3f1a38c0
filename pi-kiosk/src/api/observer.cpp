#include "api/observer.hpp"

#include "json/observer_json.hpp"

namespace ambrelis::kiosk::api {

std::string observer_json(const core::Observer& observer) {
    std::string body;
    body.reserve(96 + observer.name.size());
    JsonWriter json(body);
    write_observer(json, observer);
    return body;
}

http::Response get_observer(AppState state) { return http::Response::json(observer_json(state.observer)); }

}  // namespace ambrelis::kiosk::api
