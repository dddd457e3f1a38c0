#include "api/almanac_document.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

#include "ambrelis/core/time.hpp"
#include "api/passes_document.hpp"
#include "api/utc_text.hpp"
#include "json/json_writer.hpp"

namespace ambrelis::kiosk::api {
namespace {

constexpr double kUnixEpochJd = 2440587.5;


class AlmanacWriter {
public:
    AlmanacWriter(std::string& out, const zone::ZoneRules& zone) : json_(out), zone_(zone) {}

    JsonWriter& json() { return json_; }

    // {"utc":..,"local":..} of a UTC Julian date, rounded to the nearest second; null for none.
    void event(std::optional<double> jd_utc) {
        if (!jd_utc) {
            json_.null();
            return;
        }
        const auto seconds = static_cast<std::int64_t>(std::llround((*jd_utc - kUnixEpochJd) * 86400.0));
        const std::chrono::system_clock::time_point instant{std::chrono::seconds(seconds)};
        json_.begin_object();
        json_.key("utc");
        json_.string(utc_seconds_text(instant));
        json_.key("local");
        json_.string(local_seconds_text(instant, zone_.utc_offset_s(seconds)));
        json_.end_object();
    }

    void all_day(std::optional<core::AllDay> all_day) {
        json_.key("all_day");
        if (!all_day) {
            json_.null();
        } else {
            json_.string(*all_day == core::AllDay::above ? "above" : "below");
        }
    }

    void rise_transit_set(const core::RiseTransitSet& events) {
        json_.key("rise");
        event(events.rise_jd_utc);
        json_.key("transit");
        event(events.transit_jd_utc);
        json_.key("set");
        event(events.set_jd_utc);
        all_day(events.all_day);
    }

    void twilight(std::string_view name, const core::Twilight& twilight) {
        json_.key(name);
        json_.begin_object();
        json_.key("begin");
        event(twilight.begin_jd_utc);
        json_.key("end");
        event(twilight.end_jd_utc);
        all_day(twilight.all_day);
        json_.end_object();
    }

    void number(std::string_view key, double value) {
        json_.key(key);
        json_.number(value);
    }

private:
    JsonWriter json_;
    const zone::ZoneRules& zone_;
};

void write_planet(AlmanacWriter& w, const core::PlanetAlmanac& planet) {
    JsonWriter& json = w.json();
    json.begin_object();
    json.key("name");
    json.string(core::display_name(planet.body));
    w.rise_transit_set(planet.rise_transit_set);
    w.number("magnitude", round_to_tenth(planet.magnitude));
    w.number("elongation_deg", round_to_tenth(planet.elongation_deg));
    json.key("visible_tonight");
    json.boolean(planet.visible.has_value());
    json.key("visible");
    if (!planet.visible) {
        json.null();
    } else {
        const core::PlanetVisibility& v = *planet.visible;
        json.begin_object();
        json.key("from");
        w.event(v.from_jd_utc);
        json.key("until");
        w.event(v.until_jd_utc);
        json.key("best");
        json.begin_object();
        json.key("time");
        w.event(v.best_jd_utc);
        w.number("altitude_deg", round_to_tenth(v.best_altitude_deg));
        w.number("azimuth_deg", round_azimuth_deg(v.best_azimuth_deg));
        json.key("direction");
        json.string(compass_point_16(v.best_azimuth_deg));
        json.end_object();
        json.end_object();
    }
    json.end_object();
}

}  // namespace

std::string_view moon_phase_name(double elongation_deg) {
    constexpr double kPrincipalHalfWidthDeg = 6.5;
    double e = std::fmod(elongation_deg, 360.0);
    if (e < 0.0) e += 360.0;
    const auto near = [e](double centre_deg) { return std::fabs(e - centre_deg) <= kPrincipalHalfWidthDeg; };
    if (near(0.0) || near(360.0)) return "new moon";
    if (near(90.0)) return "first quarter";
    if (near(180.0)) return "full moon";
    if (near(270.0)) return "last quarter";
    if (e < 90.0) return "waxing crescent";
    if (e < 180.0) return "waxing gibbous";
    if (e < 270.0) return "waning gibbous";
    return "waning crescent";
}

std::string almanac_document(AlmanacDate date, const zone::ZoneRules& zone, const core::Observer& observer,
                             const core::Almanac& almanac) {
    std::string out;
    AlmanacWriter w(out, zone);
    JsonWriter& json = w.json();
    json.begin_object();
    char date_text[16];
    std::snprintf(date_text, sizeof date_text, "%04d-%02u-%02u", static_cast<int>(date.year), date.month, date.day);
    json.key("date");
    json.string(date_text);
    json.key("time_zone");
    json.string(zone.name());
    json.key("observer");
    json.begin_object();
    w.number("latitude_deg", observer.latitude_deg);
    w.number("longitude_deg", observer.longitude_deg);
    json.end_object();

    json.key("sun");
    json.begin_object();
    w.rise_transit_set(almanac.sun);
    w.twilight("civil_twilight", almanac.civil);
    w.twilight("nautical_twilight", almanac.nautical);
    w.twilight("astronomical_twilight", almanac.astronomical);
    json.end_object();

    json.key("night");
    json.begin_object();
    json.key("dark_from");
    w.event(almanac.night.dark_from_jd_utc);
    json.key("dark_until");
    w.event(almanac.night.dark_until_jd_utc);
    json.key("all_night");
    if (!almanac.night.all_dark) {
        json.null();
    } else {
        json.string(*almanac.night.all_dark ? "dark" : "light");
    }
    json.end_object();

    json.key("moon");
    json.begin_object();
    w.rise_transit_set(almanac.moon);
    w.number("phase_angle_deg", round_to_tenth(almanac.moon_phase.phase_angle_deg));
    w.number("illuminated_fraction", std::round(almanac.moon_phase.illuminated_fraction * 100.0) / 100.0);
    json.key("phase_name");
    json.string(moon_phase_name(almanac.moon_phase.elongation_deg));
    w.number("age_days", round_to_tenth(almanac.moon_phase.age_days));
    json.end_object();

    json.key("planets");
    json.begin_array();
    for (const core::PlanetAlmanac& planet : almanac.planets) write_planet(w, planet);
    json.end_array();
    json.end_object();
    return out;
}

}  // namespace ambrelis::kiosk::api
