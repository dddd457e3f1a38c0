#pragma once
// The JSON document of GET /api/v1/satellites/:name/passes: the detailed passes of one satellite.
//
// {"satellite":..,"catalog_number":..,"observer":..,"days":..,"min_peak_alt_deg":..,"visible_only":..,
//  "passes":[{"rise":{"utc":..,"azimuth_deg":..,"dir":..,"altitude_deg":..},"peak":{..},"set":{..},
//             "duration_s":..,"under_way":..,"visible":..,"visible_from_utc":..|null,
//             "visible_until_utc":..|null,"sun_altitude_at_peak_deg":..,
//             "track":[{"offset_s":..,"altitude_deg":..,"azimuth_deg":..},..]},..]}
// Members in this order. Instants as whole UTC seconds (truncated), the duration and the track's
// offsets from the rise in whole seconds, angles to one decimal; "dir" is the compass point of the
// passes endpoint. The window and the minimum are written as used.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ambrelis/core/pass_details.hpp"

namespace ambrelis::kiosk::api {

struct SatellitePassesHeader {
    std::string_view satellite;
    std::int32_t catalog_number;
    std::string_view observer;
    double days;
    double min_peak_alt_deg;
    bool visible_only;
};

// Writes every pass given: the caller leaves out the ones not visible when only those are wanted.
std::string satellite_passes_document(const SatellitePassesHeader& header, std::span<const core::PassDetails> passes);

}  // namespace ambrelis::kiosk::api
