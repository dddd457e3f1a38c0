// Prints the almanac's times for one observer over a run of UTC dates, one JSON object a line, for
// bench/peers/almanac_vs_astropy.py to compare:
//   ambrelis_almanac_times LAT_DEG LON_DEG ELEVATION_M FIRST_DAY LAST_DAY STEP_DAYS
// (days since 1970-01-01). Each line: {"day":N,"sun":{"rise":JD|null,"transit":..,"set":..,
// "all_day":"above"|"below"|null},"moon":{..},"Mercury":{..},..,"civil":{"begin":..,"end":..,
// "all_day":..},"nautical":{..},"astronomical":{..}} with UTC Julian dates; the local day is the
// UTC day.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ambrelis/core/almanac.hpp"

namespace {

using namespace ambrelis::core;

void put_time(std::string& out, const char* key, std::optional<double> jd) {
    char text[64];
    if (jd) {
        std::snprintf(text, sizeof text, "\"%s\":%.9f,", key, *jd);
    } else {
        std::snprintf(text, sizeof text, "\"%s\":null,", key);
    }
    out += text;
}

void put_all_day(std::string& out, std::optional<AllDay> all_day) {
    out += "\"all_day\":";
    out += !all_day ? "null" : *all_day == AllDay::above ? "\"above\"" : "\"below\"";
}

void put_events(std::string& out, const char* name, const RiseTransitSet& events) {
    out += "\"";
    out += name;
    out += "\":{";
    put_time(out, "rise", events.rise_jd_utc);
    put_time(out, "transit", events.transit_jd_utc);
    put_time(out, "set", events.set_jd_utc);
    put_all_day(out, events.all_day);
    out += "},";
}

void put_twilight(std::string& out, const char* name, const Twilight& twilight) {
    out += "\"";
    out += name;
    out += "\":{";
    put_time(out, "begin", twilight.begin_jd_utc);
    put_time(out, "end", twilight.end_jd_utc);
    put_all_day(out, twilight.all_day);
    out += "},";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s LAT_DEG LON_DEG ELEVATION_M FIRST_DAY LAST_DAY STEP_DAYS\n", argv[0]);
        return 2;
    }
    const Observer observer{"", std::atof(argv[1]), std::atof(argv[2]), std::atof(argv[3])};
    const long first = std::atol(argv[4]);
    const long last = std::atol(argv[5]);
    const long step = std::atol(argv[6]);
    constexpr double kUnixEpochJd = 2440587.5;
    for (long day = first; day <= last; day += step) {
        const double midnight = kUnixEpochJd + static_cast<double>(day);
        const Almanac a = compute_almanac(observer, {midnight, midnight + 1.0}, {midnight + 0.5, midnight + 1.5});
        std::string out = "{\"day\":" + std::to_string(day) + ",";
        put_events(out, "sun", a.sun);
        put_events(out, "moon", a.moon);
        for (const PlanetAlmanac& planet : a.planets) put_events(out, std::string(display_name(planet.body)).c_str(), planet.rise_transit_set);
        put_twilight(out, "civil", a.civil);
        put_twilight(out, "nautical", a.nautical);
        put_twilight(out, "astronomical", a.astronomical);
        out.back() = '}';
        std::puts(out.c_str());
    }
    return 0;
}
