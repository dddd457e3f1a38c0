/*
 * Writes a satellite's passes as one JSON document from nested record tables: the document holds
 * passes, and each pass holds its rise, peak, set and track points. The KeyOrder chosen at the top
 * is handed down through the nested writes, so all levels follow the same order. The passes are
 * written as given; no filtering by altitude or visibility happens here, and the header merely
 * reports those settings.
 */
#include "api/satellite_passes_document.hpp"

#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/units.hpp"
#include "api/passes_document.hpp"
#include "api/utc_text.hpp"
#include "json/optional_value.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk::api {
namespace {

using core::PassDetails;
using core::SkyPoint;

// The direction is taken from the unrounded azimuth, so near a boundary between two compass points
// it follows the exact value and not the printed one.
constexpr auto kSkyPointRecord = json_record<SkyPoint>({
    {"utc", [](JsonWriter& json, const SkyPoint& p, KeyOrder) { json.string(utc_seconds_text(p.jd_utc)); }},
    {"azimuth_deg", [](JsonWriter& json, const SkyPoint& p, KeyOrder) { json.number(round_azimuth_deg(p.azimuth_deg)); }},
    {"dir", [](JsonWriter& json, const SkyPoint& p, KeyOrder) { json.string(compass_point(p.azimuth_deg)); }},
    {"altitude_deg", [](JsonWriter& json, const SkyPoint& p, KeyOrder) { json.number(round_to_tenth(p.altitude_deg)); }},
});

// One point of a pass's track, timed from the pass's rise.
struct TrackPoint {
    // Refers to the pass's own point, so a TrackPoint must not outlive the pass; it is built for a
    // single write.
    const SkyPoint& point;
    double rise_jd_utc;
};

constexpr auto kTrackPointRecord = json_record<TrackPoint>({
    {"offset_s",
     [](JsonWriter& json, const TrackPoint& t, KeyOrder) {
         // Julian dates count days, so the difference is scaled to seconds before it is rounded: a
         // point 0.001 day after the rise lies 86.4 s into the pass.
         json.number(round_duration_s((t.point.jd_utc - t.rise_jd_utc) * core::kSecondsPerDay));
     }},
    {"altitude_deg",
     [](JsonWriter& json, const TrackPoint& t, KeyOrder) { json.number(round_to_tenth(t.point.altitude_deg)); }},
    {"azimuth_deg",
     [](JsonWriter& json, const TrackPoint& t, KeyOrder) { json.number(round_azimuth_deg(t.point.azimuth_deg)); }},
});

using P = PassDetails;

// `visible` and the two visible_ instants read the same optional, so the instants are null exactly
// when `visible` is false.
constexpr auto kPassRecord = json_record<P>({
    {"rise", [](JsonWriter& json, const P& p, KeyOrder o) { kSkyPointRecord.write(json, p.rise, o); }},
    {"peak", [](JsonWriter& json, const P& p, KeyOrder o) { kSkyPointRecord.write(json, p.peak, o); }},
    {"set", [](JsonWriter& json, const P& p, KeyOrder o) { kSkyPointRecord.write(json, p.set, o); }},
    {"duration_s", [](JsonWriter& json, const P& p, KeyOrder) { json.number(round_duration_s(p.duration_s)); }},
    {"under_way", [](JsonWriter& json, const P& p, KeyOrder) { json.boolean(p.under_way); }},
    {"visible", [](JsonWriter& json, const P& p, KeyOrder) { json.boolean(p.visible.has_value()); }},
    {"visible_from_utc",
     [](JsonWriter& json, const P& p, KeyOrder) {
         write_or_null(json, p.visible,
                       [&](const core::VisibleSpan& span) { json.string(utc_seconds_text(span.start_jd_utc)); });
     }},
    {"visible_until_utc",
     [](JsonWriter& json, const P& p, KeyOrder) {
         write_or_null(json, p.visible,
                       [&](const core::VisibleSpan& span) { json.string(utc_seconds_text(span.end_jd_utc)); });
     }},
    {"sun_altitude_at_peak_deg",
     [](JsonWriter& json, const P& p, KeyOrder) { json.number(round_to_tenth(p.sun_altitude_at_peak_deg)); }},
    {"track",
     [](JsonWriter& json, const P& p, KeyOrder o) {
         json.begin_array();
         // Offsets count from this pass's own rise, so a reader adds them to `rise` to get the
         // instant; an empty track gives an empty array.
         for (const SkyPoint& point : p.track) kTrackPointRecord.write(json, {point, p.rise.jd_utc}, o);
         json.end_array();
     }},
});

// Holds only a reference and a span, so the header and the passes must stay alive until the text
// is built.
struct Document {
    const SatellitePassesHeader& header;
    std::span<const PassDetails> passes;
};

using D = Document;

constexpr auto kDocumentRecord = json_record<D>({
    {"satellite", [](JsonWriter& json, const D& d, KeyOrder) { json.string(d.header.satellite); }},
    {"catalog_number", [](JsonWriter& json, const D& d, KeyOrder) { json.integer(d.header.catalog_number); }},
    {"observer", [](JsonWriter& json, const D& d, KeyOrder) { json.string(d.header.observer); }},
    {"days", [](JsonWriter& json, const D& d, KeyOrder) { json.number(d.header.days); }},
    {"min_peak_alt_deg", [](JsonWriter& json, const D& d, KeyOrder) { json.number(d.header.min_peak_alt_deg); }},
    {"visible_only", [](JsonWriter& json, const D& d, KeyOrder) { json.boolean(d.header.visible_only); }},
    {"passes", [](JsonWriter& json, const D& d, KeyOrder o) { write_records(json, d.passes, kPassRecord, o); }},
});

}  // namespace

std::string satellite_passes_document(const SatellitePassesHeader& header, std::span<const core::PassDetails> passes) {
    return kDocumentRecord.text({header, passes}, KeyOrder::declared);
}

}  // namespace ambrelis::kiosk::api
