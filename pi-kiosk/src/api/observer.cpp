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

std::string apparent_observer_json(const core::Observer& observer) {
    // The observer's object with one member more before its closing brace.
    std::string body = observer_json(observer);
    body.pop_back();
    body += ",\"positions\":\"apparent\"}";
    return body;
}

http::Response get_observer(AppState state) {
    return http::Response::json(state.positions.is_apparent() ? apparent_observer_json(state.observer)
                                                              : observer_json(state.observer));
}

}  // namespace ambrelis::kiosk::api
