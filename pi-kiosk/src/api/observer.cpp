#include "api/observer.hpp"

#include "json/json_writer.hpp"

namespace ambrelis::kiosk::api {

std::string observer_json(const core::Observer& observer) {
    std::string body;
    body.reserve(96 + observer.name.size());
    JsonWriter json(body);
    json.begin_object();
    json.key("name");
    json.string(observer.name);
    json.key("latitude_deg");
    json.number(observer.latitude_deg);
    json.key("longitude_deg");
    json.number(observer.longitude_deg);
    json.key("elevation_m");
    json.number(observer.elevation_m);
    json.end_object();
    return body;
}

http::Response get_observer(AppState state) { return http::Response::json(observer_json(state.observer)); }

}  // namespace ambrelis::kiosk::api
