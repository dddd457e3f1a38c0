#pragma once
// The JSON form of an observer: "name", "latitude_deg", "longitude_deg", "elevation_m" in declared
// order (the observer endpoint, the live stream), or sorted by key (the snapshot endpoint).

#include "ambrelis/core/observer.hpp"
#include "json/json_writer.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk {

void write_observer(JsonWriter& json, const core::Observer& observer, KeyOrder order = KeyOrder::declared);

}  // namespace ambrelis::kiosk
