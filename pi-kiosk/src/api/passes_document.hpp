#pragma once
// The JSON documents of GET /api/v1/passes/:name, members sorted by key.

#include <span>
#include <string>
#include <string_view>

#include "ambrelis/core/passes.hpp"

namespace ambrelis::kiosk::api {

// One of the eight compass points for an azimuth: the azimuth reduced into [0, 360), cut to whole
// degrees (NaN gives 0), then N for 0-22, NE 23-67, E 68-112, SE 113-157, S 158-202, SW 203-247,
// W 248-292, NW 293-337 and N again from 338.
std::string_view compass_point(double azimuth_deg);

// One of the sixteen compass points in the same words, the eight above and those between them
// (NNE, ENE, ESE, SSE, SSW, WSW, WNW, NNW): sectors of 22.5 degrees centred on each point, N
// from 348.75 to 11.25 (NaN gives N).
std::string_view compass_point_16(double azimuth_deg);

// Whole seconds, halves away from zero.
double round_duration_s(double duration_s);

// One decimal: the value times 10 rounded to a whole number, halves away from zero, divided by 10;
// never minus zero.
double round_to_tenth(double value);
// An azimuth in [0, 360) to one decimal as round_to_tenth, still in [0, 360): 359.96 gives 0.
double round_azimuth_deg(double azimuth_deg);
double round_peak_alt_deg(double peak_alt_deg);  // round_to_tenth

// {"days":..,"min_peak_alt_deg":..,"observer":..,"passes":[{"duration_s":..,"peak_alt_deg":..,
//  "peak_dir":..,"peak_utc":..,"rise_dir":..,"rise_utc":..,"set_dir":..,"set_utc":..},..],"satellite":..}
std::string passes_document(double days, double min_peak_alt_deg, std::string_view observer_name,
                            std::string_view satellite_name, std::span<const core::Pass> passes);

// {"error":"<message>"}
std::string error_document(std::string_view message);

// {"error":"'<requested name>' not found"}
std::string satellite_not_found_document(std::string_view requested_name);

}  // namespace ambrelis::kiosk::api
