#include "api/satellite_document.hpp"

#include "api/passes_document.hpp"
#include "api/utc_text.hpp"
#include "json/json_writer.hpp"
#include "json/optional_value.hpp"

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
    write_or_null(json, position, [&](const SatellitePosition& p) { json.number(round_to_tenth(p.altitude_deg)); });
    json.key("azimuth_deg");
    write_or_null(json, position, [&](const SatellitePosition& p) { json.number(round_azimuth_deg(p.azimuth_deg)); });
    json.key("range_km");
    write_or_null(json, position, [&](const SatellitePosition& p) { json.number(round_to_tenth(p.range_km)); });
    json.key("sunlit");
    write_or_null(json, position,
                  [&](const SatellitePosition& p) { json.boolean(p.illumination == core::Illumination::Sunlit); });
    json.key("shadow");
    write_or_null(json, position, [&](const SatellitePosition& p) { json.string(illumination_name(p.illumination)); });
    json.end_object();
    return body;
}

}  // namespace ambrelis::kiosk::api
