/*
 * Turns a computed almanac into its JSON document. Constant tables, one per kind of JSON object,
 * pair each key with a function that writes its value, and the document's table calls the smaller
 * ones for its nested objects. Zoned carries a part of the almanac together with the time zone, so
 * that write_event can give an event in UTC and in local time. Almanac, zone and observer are held
 * by reference throughout, so they must outlive the call to almanac_document.
 */
#include "api/almanac_document.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "ambrelis/core/time.hpp"
#include "api/passes_document.hpp"
#include "api/utc_text.hpp"
#include "json/optional_value.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk::api {
namespace {

constexpr double kUnixEpochJd = 2440587.5;

// A part of the almanac with the zone its local times are written in.
template <class Part>
struct Zoned {
    const Part& part;
    const zone::ZoneRules& zone;
};

// An event's instant, rounded to the nearest second, and the zone of its local time.
struct Event {
    // Rounded once, before either text is made, so utc and local name the same second.
    std::int64_t unix_s;
    const zone::ZoneRules& zone;

    std::chrono::system_clock::time_point instant() const {
        return std::chrono::system_clock::time_point{std::chrono::seconds(unix_s)};
    }
};

constexpr auto kEventRecord = json_record<Event>({
    {"utc", [](JsonWriter& json, const Event& e, KeyOrder) { json.string(utc_seconds_text(e.instant())); }},
    {"local",
     [](JsonWriter& json, const Event& e, KeyOrder) {
         // The offset is looked up for the event's own instant, so sunrise and sunset on a day of
         // a clock change may carry different offsets.
         json.string(local_seconds_text(e.instant(), e.zone.utc_offset_s(e.unix_s)));
     }},
});

// The event of a UTC Julian date; null for none.
void write_event(JsonWriter& json, std::optional<double> jd_utc, const zone::ZoneRules& zone, KeyOrder order) {
    write_or_null(json, jd_utc, [&](double jd) {
        // Days since 1970 become seconds: 2440588.0 less 2440587.5 is 0.5 day, or 43200 s. A
        // present-day Julian date in a double is only good to some 40 microseconds, so
        // 11:59:59.99998 can stand for noon; rounding, unlike truncation, gives 12:00:00.
        kEventRecord.write(json, {static_cast<std::int64_t>(std::llround((jd - kUnixEpochJd) * 86400.0)), zone}, order);
    });
}

void write_all_day(JsonWriter& json, std::optional<core::AllDay> all_day) {
    write_or_null(json, all_day, [&](core::AllDay a) { json.string(a == core::AllDay::above ? "above" : "below"); });
}

// "rise", "transit", "set" and "all_day" of the member `events` of a part.
template <class Part, core::RiseTransitSet Part::*events>
constexpr std::array<JsonMember<Zoned<Part>>, 4> rise_transit_set_members() {
    using Z = Zoned<Part>;
    // The member pointer is a template argument, so the lambdas need no capture and can sit in a
    // constant table. The same four keys thus serve the Sun, the Moon and each planet.
    return {{
        {"rise", [](JsonWriter& json, const Z& z, KeyOrder o) { write_event(json, (z.part.*events).rise_jd_utc, z.zone, o); }},
        {"transit",
         [](JsonWriter& json, const Z& z, KeyOrder o) { write_event(json, (z.part.*events).transit_jd_utc, z.zone, o); }},
        {"set", [](JsonWriter& json, const Z& z, KeyOrder o) { write_event(json, (z.part.*events).set_jd_utc, z.zone, o); }},
        {"all_day", [](JsonWriter& json, const Z& z, KeyOrder) { write_all_day(json, (z.part.*events).all_day); }},
    }};
}

using Twilight = Zoned<core::Twilight>;

constexpr auto kTwilightRecord = json_record<Twilight>({
    {"begin", [](JsonWriter& json, const Twilight& t, KeyOrder o) { write_event(json, t.part.begin_jd_utc, t.zone, o); }},
    {"end", [](JsonWriter& json, const Twilight& t, KeyOrder o) { write_event(json, t.part.end_jd_utc, t.zone, o); }},
    {"all_day", [](JsonWriter& json, const Twilight& t, KeyOrder) { write_all_day(json, t.part.all_day); }},
});

// The twilight that `twilight` picks out of the almanac.
template <core::Twilight core::Almanac::*twilight>
void write_twilight(JsonWriter& json, const Zoned<core::Almanac>& a, KeyOrder order) {
    // Pairs the chosen twilight with the almanac's zone. As a template over the member pointer,
    // this yields one plain function per twilight, which fits the table as the lambdas do.
    kTwilightRecord.write(json, {a.part.*twilight, a.zone}, order);
}

using A = Zoned<core::Almanac>;

constexpr auto kSunRecord = json_record(json_members(rise_transit_set_members<core::Almanac, &core::Almanac::sun>(),
                                                     std::to_array<JsonMember<A>>({
                                                         {"civil_twilight", write_twilight<&core::Almanac::civil>},
                                                         {"nautical_twilight", write_twilight<&core::Almanac::nautical>},
                                                         {"astronomical_twilight",
                                                          write_twilight<&core::Almanac::astronomical>},
                                                     })));

constexpr auto kMoonRecord = json_record(json_members(
    rise_transit_set_members<core::Almanac, &core::Almanac::moon>(),
    std::to_array<JsonMember<A>>({
        {"phase_angle_deg",
         [](JsonWriter& json, const A& a, KeyOrder) { json.number(round_to_tenth(a.part.moon_phase.phase_angle_deg)); }},
        {"illuminated_fraction",
         [](JsonWriter& json, const A& a, KeyOrder) {
             // Keeps two decimals: 0.4567 becomes 45.67, then 46, then 0.46.
             json.number(std::round(a.part.moon_phase.illuminated_fraction * 100.0) / 100.0);
         }},
        {"phase_name",
         [](JsonWriter& json, const A& a, KeyOrder) { json.string(moon_phase_name(a.part.moon_phase.elongation_deg)); }},
        {"age_days", [](JsonWriter& json, const A& a, KeyOrder) { json.number(round_to_tenth(a.part.moon_phase.age_days)); }},
    })));

using Night = Zoned<core::DarkNight>;

constexpr auto kNightRecord = json_record<Night>({
    {"dark_from",
     [](JsonWriter& json, const Night& n, KeyOrder o) { write_event(json, n.part.dark_from_jd_utc, n.zone, o); }},
    {"dark_until",
     [](JsonWriter& json, const Night& n, KeyOrder o) { write_event(json, n.part.dark_until_jd_utc, n.zone, o); }},
    {"all_night",
     [](JsonWriter& json, const Night& n, KeyOrder) {
         // Three states: dark, light, or null when all_dark holds no value. The optional has to be
         // tested for presence and its value read apart from that, or light would be taken for
         // null.
         write_or_null(json, n.part.all_dark, [&](bool dark) { json.string(dark ? "dark" : "light"); });
     }},
});

using Visibility = Zoned<core::PlanetVisibility>;

// The best moment of a planet's visibility.
constexpr auto kBestRecord = json_record<Visibility>({
    {"time", [](JsonWriter& json, const Visibility& v, KeyOrder o) { write_event(json, v.part.best_jd_utc, v.zone, o); }},
    {"altitude_deg",
     [](JsonWriter& json, const Visibility& v, KeyOrder) { json.number(round_to_tenth(v.part.best_altitude_deg)); }},
    {"azimuth_deg",
     [](JsonWriter& json, const Visibility& v, KeyOrder) { json.number(round_azimuth_deg(v.part.best_azimuth_deg)); }},
    {"direction",
     [](JsonWriter& json, const Visibility& v, KeyOrder) { json.string(compass_point_16(v.part.best_azimuth_deg)); }},
});

constexpr auto kVisibilityRecord = json_record<Visibility>({
    {"from", [](JsonWriter& json, const Visibility& v, KeyOrder o) { write_event(json, v.part.from_jd_utc, v.zone, o); }},
    {"until",
     [](JsonWriter& json, const Visibility& v, KeyOrder o) { write_event(json, v.part.until_jd_utc, v.zone, o); }},
    {"best", [](JsonWriter& json, const Visibility& v, KeyOrder o) { kBestRecord.write(json, v, o); }},
});

using Planet = Zoned<core::PlanetAlmanac>;

// visible_tonight and visible are read from the same optional, so the flag is false exactly when
// there is no visibility to write.
constexpr auto kPlanetRecord = json_record(json_members(
    std::to_array<JsonMember<Planet>>({
        {"name", [](JsonWriter& json, const Planet& p, KeyOrder) { json.string(core::display_name(p.part.body)); }},
    }),
    rise_transit_set_members<core::PlanetAlmanac, &core::PlanetAlmanac::rise_transit_set>(),
    std::to_array<JsonMember<Planet>>({
        {"magnitude", [](JsonWriter& json, const Planet& p, KeyOrder) { json.number(round_to_tenth(p.part.magnitude)); }},
        {"elongation_deg",
         [](JsonWriter& json, const Planet& p, KeyOrder) { json.number(round_to_tenth(p.part.elongation_deg)); }},
        {"visible_tonight",
         [](JsonWriter& json, const Planet& p, KeyOrder) { json.boolean(p.part.visible.has_value()); }},
        {"visible",
         [](JsonWriter& json, const Planet& p, KeyOrder o) {
             write_or_null(json, p.part.visible, [&](const core::PlanetVisibility& v) {
                 kVisibilityRecord.write(json, {v, p.zone}, o);
             });
         }},
    })));

// Only the coordinates go out; the observer's name and elevation are not part of the document.
constexpr auto kObserverRecord = json_record<core::Observer>({
    {"latitude_deg", [](JsonWriter& json, const core::Observer& o, KeyOrder) { json.number(o.latitude_deg); }},
    {"longitude_deg", [](JsonWriter& json, const core::Observer& o, KeyOrder) { json.number(o.longitude_deg); }},
});

struct Document {
    AlmanacDate date;
    const zone::ZoneRules& zone;
    const core::Observer& observer;
    const core::Almanac& almanac;

    A zoned() const { return {almanac, zone}; }
};

using D = Document;

constexpr auto kDocumentRecord = json_record<D>({
    {"date",
     [](JsonWriter& json, const D& d, KeyOrder) {
         // Ten characters and the terminator hold a four-digit year's date, and snprintf does not
         // write past the size given. Year 2031, month 3, day 7 gives 2031-03-07.
         char text[16];
         std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.date.year), d.date.month, d.date.day);
         json.string(text);
     }},
    {"time_zone", [](JsonWriter& json, const D& d, KeyOrder) { json.string(d.zone.name()); }},
    {"observer", [](JsonWriter& json, const D& d, KeyOrder o) { kObserverRecord.write(json, d.observer, o); }},
    {"sun", [](JsonWriter& json, const D& d, KeyOrder o) { kSunRecord.write(json, d.zoned(), o); }},
    {"night",
     [](JsonWriter& json, const D& d, KeyOrder o) { kNightRecord.write(json, {d.almanac.night, d.zone}, o); }},
    {"moon", [](JsonWriter& json, const D& d, KeyOrder o) { kMoonRecord.write(json, d.zoned(), o); }},
    {"planets",
     [](JsonWriter& json, const D& d, KeyOrder o) {
         // Planets appear in the almanac's own order; with none the array is empty.
         json.begin_array();
         for (const core::PlanetAlmanac& planet : d.almanac.planets) kPlanetRecord.write(json, {planet, d.zone}, o);
         json.end_array();
     }},
});

}  // namespace

// Names the phase from the elongation, which tells waxing from waning because it runs through the
// full circle. The four principal phases each claim a band of 13 degrees around their centre; what
// is left between the bands is a crescent or gibbous phase.
std::string_view moon_phase_name(double elongation_deg) {
    constexpr double kPrincipalHalfWidthDeg = 6.5;
    double e = std::fmod(elongation_deg, 360.0);
    // fmod keeps the sign of its first argument: -10 stays -10 and becomes 350 here.
    if (e < 0.0) e += 360.0;
    // Both edges count: first quarter runs from 83.5 to 96.5.
    const auto near = [e](double centre_deg) { return std::fabs(e - centre_deg) <= kPrincipalHalfWidthDeg; };
    // New moon straddles the wrap, so both ends are tested: 355 is 355 away from 0 but 5 from 360,
    // and without the second test it would be a waning crescent.
    if (near(0.0) || near(360.0)) return "new moon";
    if (near(90.0)) return "first quarter";
    if (near(180.0)) return "full moon";
    if (near(270.0)) return "last quarter";
    // The principal bands are already taken, so this covers what lies above 6.5 and below 83.5.
    // Testing these ranges first would swallow the bands.
    if (e < 90.0) return "waxing crescent";
    if (e < 180.0) return "waxing gibbous";
    if (e < 270.0) return "waning gibbous";
    return "waning crescent";
}

std::string almanac_document(AlmanacDate date, const zone::ZoneRules& zone, const core::Observer& observer,
                             const core::Almanac& almanac) {
    // The braced Document lives until the text is complete, so its references to the arguments
    // hold for the whole write. The functions in the tables hand the key order they receive on to
    // the nested records.
    return kDocumentRecord.text({date, zone, observer, almanac}, KeyOrder::declared);
}

}  // namespace ambrelis::kiosk::api
