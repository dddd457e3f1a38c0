#include "api/passes_document.hpp"

#include <array>
#include <cmath>

#include "api/utc_text.hpp"
#include "json/json_value.hpp"

namespace ambrelis::kiosk::api {

std::string_view compass_point(double azimuth_deg) {
    static constexpr std::array<std::string_view, 8> kPoints{"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    double reduced = std::fmod(azimuth_deg, 360.0);
    if (reduced < 0.0) reduced += 360.0;
    const unsigned whole_deg = std::isnan(reduced) ? 0u : static_cast<unsigned>(reduced);  // at most 360
    // Sectors of 45 whole degrees that start at 23, 68, ... 338: shifting by 22 lines them up on 45.
    return kPoints[(whole_deg + 22) / 45 % kPoints.size()];
}

std::string_view compass_point_16(double azimuth_deg) {
    static constexpr std::array<std::string_view, 16> kPoints{"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                                              "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    double reduced = std::fmod(azimuth_deg, 360.0);
    if (reduced < 0.0) reduced += 360.0;
    if (std::isnan(reduced)) reduced = 0.0;
    return kPoints[static_cast<std::size_t>((reduced + 11.25) / 22.5) % kPoints.size()];
}

double round_duration_s(double duration_s) { return std::round(duration_s); }

double round_to_tenth(double value) { return std::round(value * 10.0) / 10.0 + 0.0; }

double round_azimuth_deg(double azimuth_deg) {
    const double rounded = round_to_tenth(azimuth_deg);
    return rounded >= 360.0 ? rounded - 360.0 : rounded;
}

double round_peak_alt_deg(double peak_alt_deg) { return round_to_tenth(peak_alt_deg); }

std::string passes_document(double days, double min_peak_alt_deg, std::string_view observer_name,
                            std::string_view satellite_name, std::span<const core::Pass> passes) {
    JsonValue list = JsonValue::array();
    for (const core::Pass& pass : passes) {
        JsonValue item = JsonValue::object();
        item.set("duration_s", round_duration_s(pass.duration_s));
        item.set("peak_alt_deg", round_peak_alt_deg(pass.peak_alt_deg));
        item.set("peak_dir", compass_point(pass.peak_az_deg));
        item.set("peak_utc", utc_seconds_text(pass.peak_jd_utc));
        item.set("rise_dir", compass_point(pass.rise_az_deg));
        item.set("rise_utc", utc_seconds_text(pass.rise_jd_utc));
        item.set("set_dir", compass_point(pass.set_az_deg));
        item.set("set_utc", utc_seconds_text(pass.set_jd_utc));
        list.push_back(std::move(item));
    }
    JsonValue document = JsonValue::object();
    document.set("days", days);
    document.set("min_peak_alt_deg", min_peak_alt_deg);
    document.set("observer", observer_name);
    document.set("passes", std::move(list));
    document.set("satellite", satellite_name);
    return to_json(document);
}

std::string error_document(std::string_view message) {
    JsonValue document = JsonValue::object();
    document.set("error", message);
    return to_json(document);
}

std::string satellite_not_found_document(std::string_view requested_name) {
    std::string message = "'";
    message.append(requested_name).append("' not found");
    return error_document(message);
}

}  // namespace ambrelis::kiosk::api
