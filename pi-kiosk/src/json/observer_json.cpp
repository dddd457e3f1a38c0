/*
 * Turns an observer into a JSON object from one compile-time member table, shared by the nested
 * form and the standalone document. Both wrap the observer in a short-lived view of references, so
 * nothing is copied before it is written.
 */
#include "json/observer_json.hpp"

namespace ambrelis::kiosk {
namespace {

struct ObserverJson {
    const core::Observer& observer;
    std::string_view positions;  // no member when empty
};

using J = ObserverJson;

constexpr auto kObserverRecord = json_record<J>({
    {"name", [](JsonWriter& json, const J& o, KeyOrder) { json.string(o.observer.name); }},
    {"latitude_deg", [](JsonWriter& json, const J& o, KeyOrder) { json.number(o.observer.latitude_deg); }},
    {"longitude_deg", [](JsonWriter& json, const J& o, KeyOrder) { json.number(o.observer.longitude_deg); }},
    {"elevation_m", [](JsonWriter& json, const J& o, KeyOrder) { json.number(o.observer.elevation_m); }},
    {"positions", [](JsonWriter& json, const J& o, KeyOrder) { json.string(o.positions); },
     [](const J& o) { return !o.positions.empty(); }},
});

}  // namespace

// Empty positions make the last member's predicate false, so the object has four members; sorted,
// they run elevation_m, latitude_deg, longitude_deg, name.
void write_observer(JsonWriter& json, const core::Observer& observer, KeyOrder order) {
    kObserverRecord.write(json, ObserverJson{observer, {}}, order);
}

std::string observer_document(const core::Observer& observer, std::string_view positions) {
    return kObserverRecord.text(ObserverJson{observer, positions}, KeyOrder::declared, 120 + observer.name.size());
}

}  // namespace ambrelis::kiosk
