#include "api/satellite_document.hpp"

#include "api/passes_document.hpp"
#include "api/utc_seconds_text.hpp"
#include "json/json_writer.hpp"

namespace ambrelis::kiosk::api {

std::string_view illumination_name(core::Illumination illumination) {
    switch (illumination) {
        case core::Illumination::Sunlit: return "sunlit";
        case core::Illumination::Penumbra: return "penumbra";
        case core::Illumination::Umbra: return "umbra";
    }
    return "umbra";
}

std::string satellite_document(const SatelliteNow& satellite) {
    std::string body;
    body.reserve(320);
    JsonWriter json(body);
    json.begin_object();
    json.key("name");
    json.string(satellite.name);
    json.key("catalog_number");
    json.integer(satellite.catalog_number);
    json.key("epoch_utc");
    json.string(utc_seconds_text(satellite.epoch));
    json.key("epoch_age_days");
    json.number(satellite.epoch_age_days);
    json.key("now_utc");
    json.string(utc_seconds_text(satellite.now));
    const std::optional<SatellitePosition>& position = satellite.position;
    json.key("altitude_deg");
    position ? json.number(round_to_tenth(position->altitude_deg)) : json.null();
    json.key("azimuth_deg");
    position ? json.number(round_azimuth_deg(position->azimuth_deg)) : json.null();
    json.key("range_km");
    position ? json.number(round_to_tenth(position->range_km)) : json.null();
    json.key("sunlit");
    position ? json.boolean(position->illumination == core::Illumination::Sunlit) : json.null();
    json.key("shadow");
    position ? json.string(illumination_name(position->illumination)) : json.null();
    json.end_object();
    return body;
}

}  // namespace ambrelis::kiosk::api
