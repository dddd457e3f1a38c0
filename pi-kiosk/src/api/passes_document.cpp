/*
 * Renders predicted passes and error messages as JSON, and holds the rounding and compass helpers
 * that shape their values. Each document is described by a constant table that pairs a member's
 * name with the function writing it. The passes table applies the table of a single pass to each
 * element and hands its key order down, so the nested objects are sorted like the outer one.
 */
#include "api/passes_document.hpp"

#include <array>
#include <cmath>

#include "api/utc_text.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk::api {

std::string_view compass_point(double azimuth_deg) {
    static constexpr std::array<std::string_view, 8> kPoints{"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    // std::fmod keeps the sign of its argument: -10 stays -10 and becomes 350 on the next line. An
    // infinite azimuth gives NaN.
    double reduced = std::fmod(azimuth_deg, 360.0);
    if (reduced < 0.0) reduced += 360.0;
    // NaN is replaced before the cast, since converting it to an integer is undefined. A tiny
    // negative remainder can round up to exactly 360 when 360 is added; the modulo below maps that
    // to north. For 350 degrees, (350 + 22) / 45 is 8, and 8 % 8 gives N.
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
    // Adding half a sector centres each one on its point. For 350 degrees, 361.25 / 22.5 is cut to
    // 16, and 16 % 16 gives N; for 30 degrees, 41.25 / 22.5 is cut to 1, NNE.
    return kPoints[static_cast<std::size_t>((reduced + 11.25) / 22.5) % kPoints.size()];
}

double round_duration_s(double duration_s) { return std::round(duration_s); }

// Adding 0.0 turns minus zero into zero: -0.04 rounds to -0.0, which would otherwise be printed
// with its sign.
double round_to_tenth(double value) { return std::round(value * 10.0) / 10.0 + 0.0; }

double round_azimuth_deg(double azimuth_deg) {
    const double rounded = round_to_tenth(azimuth_deg);
    // Rounding can reach the full circle: 359.96 becomes 3599.6, then 3600, then 360.0, which must
    // wrap to 0.
    return rounded >= 360.0 ? rounded - 360.0 : rounded;
}

double round_peak_alt_deg(double peak_alt_deg) { return round_to_tenth(peak_alt_deg); }

namespace {

using core::Pass;

// Times are cut to text and directions to compass words here, so the passes themselves keep full
// precision until they are written.
constexpr auto kPassRecord = json_record<Pass>({
    {"rise_utc", [](JsonWriter& json, const Pass& p, KeyOrder) { json.string(utc_seconds_text(p.rise_jd_utc)); }},
    {"rise_dir", [](JsonWriter& json, const Pass& p, KeyOrder) { json.string(compass_point(p.rise_az_deg)); }},
    {"peak_utc", [](JsonWriter& json, const Pass& p, KeyOrder) { json.string(utc_seconds_text(p.peak_jd_utc)); }},
    {"peak_dir", [](JsonWriter& json, const Pass& p, KeyOrder) { json.string(compass_point(p.peak_az_deg)); }},
    {"peak_alt_deg",
     [](JsonWriter& json, const Pass& p, KeyOrder) { json.number(round_peak_alt_deg(p.peak_alt_deg)); }},
    {"set_utc", [](JsonWriter& json, const Pass& p, KeyOrder) { json.string(utc_seconds_text(p.set_jd_utc)); }},
    {"set_dir", [](JsonWriter& json, const Pass& p, KeyOrder) { json.string(compass_point(p.set_az_deg)); }},
    {"duration_s", [](JsonWriter& json, const Pass& p, KeyOrder) { json.number(round_duration_s(p.duration_s)); }},
});

// Holds views of the caller's strings and passes, not copies, so it must not outlive the call that
// renders it.
struct PassesDocument {
    double days;
    double min_peak_alt_deg;
    std::string_view observer;
    std::string_view satellite;
    std::span<const Pass> passes;
};

using D = PassesDocument;

// The days and the minimum altitude are written as received, without the rounding applied to the
// figures of a pass.
constexpr auto kPassesRecord = json_record<D>({
    {"satellite", [](JsonWriter& json, const D& d, KeyOrder) { json.string(d.satellite); }},
    {"observer", [](JsonWriter& json, const D& d, KeyOrder) { json.string(d.observer); }},
    {"days", [](JsonWriter& json, const D& d, KeyOrder) { json.number(d.days); }},
    {"min_peak_alt_deg", [](JsonWriter& json, const D& d, KeyOrder) { json.number(d.min_peak_alt_deg); }},
    {"passes", [](JsonWriter& json, const D& d, KeyOrder o) { write_records(json, d.passes, kPassRecord, o); }},
});

constexpr auto kErrorRecord = json_record<std::string_view>({
    {"error", [](JsonWriter& json, const std::string_view& message, KeyOrder) { json.string(message); }},
});

}  // namespace

std::string passes_document(double days, double min_peak_alt_deg, std::string_view observer_name,
                            std::string_view satellite_name, std::span<const core::Pass> passes) {
    // The temporary record lives until the end of this expression, by which time the returned
    // string has been built.
    return kPassesRecord.text({days, min_peak_alt_deg, observer_name, satellite_name, passes}, KeyOrder::sorted);
}

std::string error_document(std::string_view message) {
    return kErrorRecord.text(message, KeyOrder::sorted);
}

std::string satellite_not_found_document(std::string_view requested_name) {
    std::string message = "'";
    message.append(requested_name).append("' not found");
    return error_document(message);
}

}  // namespace ambrelis::kiosk::api
