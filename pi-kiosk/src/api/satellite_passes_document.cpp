#include "api/satellite_passes_document.hpp"

#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/units.hpp"
#include "api/passes_document.hpp"
#include "api/utc_text.hpp"
#include "json/json_writer.hpp"
#include "json/optional_value.hpp"

namespace ambrelis::kiosk::api {
namespace {

void write_sky_point(JsonWriter& json, const core::SkyPoint& point) {
    json.begin_object();
    json.key("utc");
    json.string(utc_seconds_text(point.jd_utc));
    json.key("azimuth_deg");
    json.number(round_azimuth_deg(point.azimuth_deg));
    json.key("dir");
    json.string(compass_point(point.azimuth_deg));
    json.key("altitude_deg");
    json.number(round_to_tenth(point.altitude_deg));
    json.end_object();
}

void write_track(JsonWriter& json, const core::PassDetails& pass) {
    json.begin_array();
    for (const core::SkyPoint& point : pass.track) {
        json.begin_object();
        json.key("offset_s");
        json.number(round_duration_s((point.jd_utc - pass.rise.jd_utc) * core::kSecondsPerDay));
        json.key("altitude_deg");
        json.number(round_to_tenth(point.altitude_deg));
        json.key("azimuth_deg");
        json.number(round_azimuth_deg(point.azimuth_deg));
        json.end_object();
    }
    json.end_array();
}

void write_pass(JsonWriter& json, const core::PassDetails& pass) {
    json.begin_object();
    json.key("rise");
    write_sky_point(json, pass.rise);
    json.key("peak");
    write_sky_point(json, pass.peak);
    json.key("set");
    write_sky_point(json, pass.set);
    json.key("duration_s");
    json.number(round_duration_s(pass.duration_s));
    json.key("under_way");
    json.boolean(pass.under_way);
    json.key("visible");
    json.boolean(pass.visible.has_value());
    json.key("visible_from_utc");
    write_or_null(json, pass.visible,
                  [&](const core::VisibleSpan& span) { json.string(utc_seconds_text(span.start_jd_utc)); });
    json.key("visible_until_utc");
    write_or_null(json, pass.visible,
                  [&](const core::VisibleSpan& span) { json.string(utc_seconds_text(span.end_jd_utc)); });
    json.key("sun_altitude_at_peak_deg");
    json.number(round_to_tenth(pass.sun_altitude_at_peak_deg));
    json.key("track");
    write_track(json, pass);
    json.end_object();
}

}  // namespace

std::string satellite_passes_document(const SatellitePassesHeader& header, std::span<const core::PassDetails> passes) {
    std::string body;
    JsonWriter json(body);
    json.begin_object();
    json.key("satellite");
    json.string(header.satellite);
    json.key("catalog_number");
    json.integer(header.catalog_number);
    json.key("observer");
    json.string(header.observer);
    json.key("days");
    json.number(header.days);
    json.key("min_peak_alt_deg");
    json.number(header.min_peak_alt_deg);
    json.key("visible_only");
    json.boolean(header.visible_only);
    json.key("passes");
    json.begin_array();
    for (const core::PassDetails& pass : passes) write_pass(json, pass);
    json.end_array();
    json.end_object();
    return body;
}

}  // namespace ambrelis::kiosk::api
