/*
 * Writes one satellite's current state as JSON from a table that pairs each member name with a
 * function writing its value. satellite_document runs the table over the struct in declared order,
 * so moving an entry moves the member in the text. The five position members read one optional and
 * become null together.
 */
#include "api/satellite_document.hpp"

#include "api/passes_document.hpp"
#include "api/utc_text.hpp"
#include "json/optional_value.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk::api {

std::string_view illumination_name(core::Illumination illumination) {
    switch (illumination) {
        case core::Illumination::Sunlit: return "sunlit";
        case core::Illumination::Penumbra: return "penumbra";
        case core::Illumination::Umbra: return "umbra";
    }
    // Reached only by a value outside the three enumerators, which then counts as full shadow.
    return "umbra";
}

namespace {

using S = SatelliteNow;
using P = SatellitePosition;

// The position's members are null when the propagation failed.
constexpr auto kSatelliteRecord = json_record<S>({
    {"name", [](JsonWriter& json, const S& s, KeyOrder) { json.string(s.name); }},
    {"catalog_number", [](JsonWriter& json, const S& s, KeyOrder) { json.integer(s.catalog_number); }},
    {"epoch_utc", [](JsonWriter& json, const S& s, KeyOrder) { json.string(utc_seconds_text(s.epoch)); }},
    {"epoch_age_days", [](JsonWriter& json, const S& s, KeyOrder) { json.number(s.epoch_age_days); }},
    {"now_utc", [](JsonWriter& json, const S& s, KeyOrder) { json.string(utc_seconds_text(s.now)); }},
    {"altitude_deg",
     [](JsonWriter& json, const S& s, KeyOrder) {
         write_or_null(json, s.position, [&](const P& p) { json.number(round_to_tenth(p.altitude_deg)); });
     }},
    {"azimuth_deg",
     [](JsonWriter& json, const S& s, KeyOrder) {
         // The azimuth has its own rounding function: rounding 359.97 to a tenth alone would give
         // 360.0, outside the range [0, 360) that the header states.
         write_or_null(json, s.position, [&](const P& p) { json.number(round_azimuth_deg(p.azimuth_deg)); });
     }},
    {"range_km",
     [](JsonWriter& json, const S& s, KeyOrder) {
         write_or_null(json, s.position, [&](const P& p) { json.number(round_to_tenth(p.range_km)); });
     }},
    {"sunlit",
     [](JsonWriter& json, const S& s, KeyOrder) {
         // True for full sunlight alone: in penumbra this is false while `shadow` says "penumbra".
         // Both members derive from the same value, so they cannot disagree.
         write_or_null(json, s.position, [&](const P& p) { json.boolean(p.illumination == core::Illumination::Sunlit); });
     }},
    {"shadow",
     [](JsonWriter& json, const S& s, KeyOrder) {
         write_or_null(json, s.position, [&](const P& p) { json.string(illumination_name(p.illumination)); });
     }},
});

}  // namespace

std::string satellite_document(const SatelliteNow& satellite) {
    return kSatelliteRecord.text(satellite, KeyOrder::declared, 320);
}

}  // namespace ambrelis::kiosk::api
