#pragma once
// The JSON form of an observer: "name", "latitude_deg", "longitude_deg", "elevation_m" in declared
// order (the observer endpoint, the live stream), or sorted by key (the snapshot endpoint).

#include <string>
#include <string_view>

#include "ambrelis/core/observer.hpp"
#include "json/json_writer.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk {

void write_observer(JsonWriter& json, const core::Observer& observer, KeyOrder order = KeyOrder::declared);

// The observer endpoint's document: the same members in declared order, then
// "positions":"<positions>" when `positions` is not empty.
std::string observer_document(const core::Observer& observer, std::string_view positions);

}  // namespace ambrelis::kiosk
