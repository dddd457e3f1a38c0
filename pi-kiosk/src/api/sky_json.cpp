/*
 * Renders a sky snapshot as JSON from tables that pair each key with a function writing its value.
 * The sky's table calls the list tables for celestials, stars and satellites, and both public
 * functions run the same tables with a different key order. A member added to a table therefore
 * appears in both renderings.
 */
#include "api/sky_json.hpp"

#include "api/utc_text.hpp"
#include "json/observer_json.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk {
namespace {

// Rough size of one rendered list element, so the text is allocated once.
constexpr std::size_t kBytesPerEntry = 96;

// Members are listed in declared order, which the direct rendering keeps. The writers ignore the
// key order because their values are plain, with no members to sort.
constexpr auto kCelestialRecord = json_record<CelestialDto>({
    {"body", [](JsonWriter& json, const CelestialDto& c, KeyOrder) { json.string(c.body); }},
    {"altitude_deg", [](JsonWriter& json, const CelestialDto& c, KeyOrder) { json.number(c.altitude_deg); }},
    {"azimuth_deg", [](JsonWriter& json, const CelestialDto& c, KeyOrder) { json.number(c.azimuth_deg); }},
});

constexpr auto kStarRecord = json_record<StarDto>({
    {"hip", [](JsonWriter& json, const StarDto& s, KeyOrder) { json.integer(s.hip); }},
    {"name",
     [](JsonWriter& json, const StarDto& s, KeyOrder) {
         // A star without a name keeps the member as null, so star objects all have the same keys.
         if (s.name) {
             json.string(*s.name);
         } else {
             json.null();
         }
     }},
    {"mag", [](JsonWriter& json, const StarDto& s, KeyOrder) { json.number(s.mag); }},
    {"altitude_deg", [](JsonWriter& json, const StarDto& s, KeyOrder) { json.number(s.altitude_deg); }},
    {"azimuth_deg", [](JsonWriter& json, const StarDto& s, KeyOrder) { json.number(s.azimuth_deg); }},
});

constexpr auto kSatelliteRecord = json_record<SatelliteDto>({
    {"name", [](JsonWriter& json, const SatelliteDto& s, KeyOrder) { json.string(s.name); }},
    {"altitude_deg", [](JsonWriter& json, const SatelliteDto& s, KeyOrder) { json.number(s.altitude_deg); }},
    {"azimuth_deg", [](JsonWriter& json, const SatelliteDto& s, KeyOrder) { json.number(s.azimuth_deg); }},
});

// Writers of nested objects and lists must pass the key order on; otherwise the sorted rendering
// would be sorted only at the top level.
constexpr auto kSkyRecord = json_record<SkyState>({
    {"observer", [](JsonWriter& json, const SkyState& s, KeyOrder o) { write_observer(json, s.observer, o); }},
    {"timestamp_utc", [](JsonWriter& json, const SkyState& s, KeyOrder) { json.string(api::rfc3339_utc(s.timestamp)); }},
    {"celestials",
     [](JsonWriter& json, const SkyState& s, KeyOrder o) { write_records(json, s.celestials, kCelestialRecord, o); }},
    {"stars", [](JsonWriter& json, const SkyState& s, KeyOrder o) { write_records(json, s.stars, kStarRecord, o); }},
    {"satellites",
     [](JsonWriter& json, const SkyState& s, KeyOrder o) { write_records(json, s.satellites, kSatelliteRecord, o); }},
    {"tle_count", [](JsonWriter& json, const SkyState& s, KeyOrder) { json.unsigned_integer(s.tle_count); }},
});

std::string render_sky(const SkyState& sky, KeyOrder order) {
    std::string out;
    // An estimate, not a limit: 10 celestials, 100 stars and 50 satellites reserve 256 + 96 * 160
    // = 15616 bytes, and a longer text just makes the string grow.
    out.reserve(256 + kBytesPerEntry * (sky.celestials.size() + sky.stars.size() + sky.satellites.size()));
    JsonWriter json(out);
    kSkyRecord.write(json, sky, order);
    return out;
}

}  // namespace

std::string render_sky_direct(const SkyState& sky) { return render_sky(sky, KeyOrder::declared); }

std::string render_sky_sorted(const SkyState& sky) { return render_sky(sky, KeyOrder::sorted); }

}  // namespace ambrelis::kiosk
