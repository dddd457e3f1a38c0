#pragma once
// The JSON form of an observer: "name", "latitude_deg", "longitude_deg", "elevation_m", in this order.

#include "ambrelis/core/observer.hpp"
#include "json/json_writer.hpp"

namespace ambrelis::kiosk {

void write_observer(JsonWriter& json, const core::Observer& observer);

}  // namespace ambrelis::kiosk
