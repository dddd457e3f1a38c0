#include "sky/sky_json.hpp"

#include "json/json_writer.hpp"
#include "json/observer_json.hpp"

namespace ambrelis::kiosk {
namespace {

// Rough size of one rendered list element, so the text is allocated once.
constexpr std::size_t kBytesPerEntry = 96;

std::string sized_buffer(const SkyState& sky) {
    std::string out;
    out.reserve(256 + kBytesPerEntry * (sky.celestials.size() + sky.stars.size() + sky.satellites.size()));
    return out;
}

void write_name(JsonWriter& json, const std::optional<std::string>& name) {
    if (name) {
        json.string(*name);
    } else {
        json.null();
    }
}

}  // namespace

std::string render_sky_direct(const SkyState& sky) {
    std::string out = sized_buffer(sky);
    JsonWriter json(out);
    json.begin_object();
    json.key("observer");
    write_observer(json, sky.observer);
    json.key("timestamp_utc");
    json.string(sky.timestamp_utc);
    json.key("celestials");
    json.begin_array();
    for (const auto& body : sky.celestials) {
        json.begin_object();
        json.key("body");
        json.string(body.body);
        json.key("altitude_deg");
        json.number(body.altitude_deg);
        json.key("azimuth_deg");
        json.number(body.azimuth_deg);
        json.end_object();
    }
    json.end_array();
    json.key("stars");
    json.begin_array();
    for (const auto& star : sky.stars) {
        json.begin_object();
        json.key("hip");
        json.integer(star.hip);
        json.key("name");
        write_name(json, star.name);
        json.key("mag");
        json.number(star.mag);
        json.key("altitude_deg");
        json.number(star.altitude_deg);
        json.key("azimuth_deg");
        json.number(star.azimuth_deg);
        json.end_object();
    }
    json.end_array();
    json.key("satellites");
    json.begin_array();
    for (const auto& satellite : sky.satellites) {
        json.begin_object();
        json.key("name");
        json.string(satellite.name);
        json.key("altitude_deg");
        json.number(satellite.altitude_deg);
        json.key("azimuth_deg");
        json.number(satellite.azimuth_deg);
        json.end_object();
    }
    json.end_array();
    json.key("tle_count");
    json.unsigned_integer(sky.tle_count);
    json.end_object();
    return out;
}

std::string render_sky_sorted(const SkyState& sky) {
    std::string out = sized_buffer(sky);
    JsonWriter json(out);
    json.begin_object();
    json.key("celestials");
    json.begin_array();
    for (const auto& body : sky.celestials) {
        json.begin_object();
        json.key("altitude_deg");
        json.number(body.altitude_deg);
        json.key("azimuth_deg");
        json.number(body.azimuth_deg);
        json.key("body");
        json.string(body.body);
        json.end_object();
    }
    json.end_array();
    json.key("observer");
    json.begin_object();
    json.key("elevation_m");
    json.number(sky.observer.elevation_m);
    json.key("latitude_deg");
    json.number(sky.observer.latitude_deg);
    json.key("longitude_deg");
    json.number(sky.observer.longitude_deg);
    json.key("name");
    json.string(sky.observer.name);
    json.end_object();
    json.key("satellites");
    json.begin_array();
    for (const auto& satellite : sky.satellites) {
        json.begin_object();
        json.key("altitude_deg");
        json.number(satellite.altitude_deg);
        json.key("azimuth_deg");
        json.number(satellite.azimuth_deg);
        json.key("name");
        json.string(satellite.name);
        json.end_object();
    }
    json.end_array();
    json.key("stars");
    json.begin_array();
    for (const auto& star : sky.stars) {
        json.begin_object();
        json.key("altitude_deg");
        json.number(star.altitude_deg);
        json.key("azimuth_deg");
        json.number(star.azimuth_deg);
        json.key("hip");
        json.integer(star.hip);
        json.key("mag");
        json.number(star.mag);
        json.key("name");
        write_name(json, star.name);
        json.end_object();
    }
    json.end_array();
    json.key("timestamp_utc");
    json.string(sky.timestamp_utc);
    json.key("tle_count");
    json.unsigned_integer(sky.tle_count);
    json.end_object();
    return out;
}

}  // namespace ambrelis::kiosk
