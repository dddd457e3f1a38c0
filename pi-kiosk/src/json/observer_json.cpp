#include "json/observer_json.hpp"

namespace ambrelis::kiosk {

void write_observer(JsonWriter& json, const core::Observer& observer) {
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
}

}  // namespace ambrelis::kiosk
