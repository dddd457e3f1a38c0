#include "json/observer_json.hpp"

namespace ambrelis::kiosk {
namespace {

using Observer = core::Observer;

constexpr auto kObserverRecord = json_record<Observer>({
    {"name", [](JsonWriter& json, const Observer& o, KeyOrder) { json.string(o.name); }},
    {"latitude_deg", [](JsonWriter& json, const Observer& o, KeyOrder) { json.number(o.latitude_deg); }},
    {"longitude_deg", [](JsonWriter& json, const Observer& o, KeyOrder) { json.number(o.longitude_deg); }},
    {"elevation_m", [](JsonWriter& json, const Observer& o, KeyOrder) { json.number(o.elevation_m); }},
});

}  // namespace

void write_observer(JsonWriter& json, const core::Observer& observer, KeyOrder order) {
    kObserverRecord.write(json, observer, order);
}

}  // namespace ambrelis::kiosk
