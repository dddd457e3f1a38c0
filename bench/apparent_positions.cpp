// Prints the apparent (observed) altitude and azimuth this server computes, one line per request
// line, for bench/peers/apparent_vs_astropy.py to compare with an independent reference.
//
// Input, one request per line on standard input (whitespace-separated):
//   <jd_utc> <latitude_deg> <longitude_deg> <elevation_m> <pressure_hpa> <temperature_c> body <Sun|Moon|Mercury|...>
//   <jd_utc> <latitude_deg> <longitude_deg> <elevation_m> <pressure_hpa> <temperature_c> star <ra_deg> <dec_deg>
// Output, one line per request: "<altitude_deg> <azimuth_deg>" with 17 significant digits.
// Stars go the way of the snapshot: the astrometry context of the minute that holds the instant,
// then only the Earth rotation brought to the instant.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/units.hpp"

namespace {

using namespace ambrelis::core;

bool body_named(const std::string& name, Body& out) {
    for (Body body : kAllBodies) {
        if (display_name(body) == name) {
            out = body;
            return true;
        }
    }
    return false;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        double jd_utc = 0.0;
        Observer observer{"bench", 0.0, 0.0, 0.0};
        ApparentSettings settings;
        std::string kind;
        if (!(in >> jd_utc >> observer.latitude_deg >> observer.longitude_deg >> observer.elevation_m >>
              settings.air.pressure_hpa >> settings.air.temperature_c >> kind)) {
            std::cerr << "bad line: " << line << '\n';
            return 2;
        }
        const Time t{jd_utc};
        AltAz position{};
        if (kind == "body") {
            std::string name;
            Body body{};
            if (!(in >> name) || !body_named(name, body)) {
                std::cerr << "bad body: " << line << '\n';
                return 2;
            }
            position = body_observed_altaz(body, astrometry_at(observer, t, settings), t);
        } else if (kind == "star") {
            double ra_deg = 0.0;
            double dec_deg = 0.0;
            if (!(in >> ra_deg >> dec_deg)) {
                std::cerr << "bad star: " << line << '\n';
                return 2;
            }
            const Time minute{std::floor(jd_utc / kOneMinuteDays) * kOneMinuteDays};
            const Astrometry slow = astrometry_at(observer, minute, settings);
            const ObservationFrame frame(with_earth_rotation(slow, t, settings.ut1_minus_utc_s));
            position = frame.observe(star_cirs(slow, ra_deg, dec_deg)).altaz();
        } else {
            std::cerr << "bad kind: " << line << '\n';
            return 2;
        }
        std::printf("%.17g %.17g\n", position.altitude_deg, position.azimuth_deg);
    }
    return 0;
}
