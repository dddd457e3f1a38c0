// The Sun, the Moon and the planets in the apparent sky (ERFA ephemerides and astrometry).
#include <erfa.h>
#include <erfam.h>

#include <array>
#include <cmath>
#include <cstring>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/units.hpp"
#include "apparent_place.hpp"
#include "apparent_time.hpp"

namespace ambrelis::core {

TwoPartJd terrestrial_time(double jd_utc) {
    const TwoPartJd utc = split_jd(jd_utc);
    TwoPartJd tai{};
    TwoPartJd tt{};
    eraUtctai(utc.day, utc.fraction, &tai.day, &tai.fraction);
    eraTaitt(tai.day, tai.fraction, &tt.day, &tt.fraction);
    return tt;
}

namespace {

using Vector = std::array<double, 3>;

// Barycentric position (AU, ICRS axes) of the body at TT `tt` (eraEpv00, eraPlan94, eraMoon98), as
// the Earth's series gives the Sun's place: barycentric Earth minus heliocentric Earth.
Vector barycentric_au(Body body, TwoPartJd tt) {
    double earth_heliocentric[2][3];
    double earth_barycentric[2][3];
    eraEpv00(tt.day, tt.fraction, earth_heliocentric, earth_barycentric);
    Vector out{};
    if (body == Body::Moon) {
        double moon_geocentric[2][3];
        eraMoon98(tt.day, tt.fraction, moon_geocentric);
        for (std::size_t i = 0; i < 3; ++i) out[i] = earth_barycentric[0][i] + moon_geocentric[0][i];
        return out;
    }
    for (std::size_t i = 0; i < 3; ++i) out[i] = earth_barycentric[0][i] - earth_heliocentric[0][i];  // the Sun
    if (body == Body::Sun) return out;
    double planet_heliocentric[2][3];
    eraPlan94(tt.day, tt.fraction, detail::plan94_number(body), planet_heliocentric);
    for (std::size_t i = 0; i < 3; ++i) out[i] += planet_heliocentric[0][i];
    return out;
}

}  // namespace

AltAz body_observed_altaz(Body body, const Astrometry& context, Time t) {
    const TwoPartJd tt = terrestrial_time(t.jd_utc);
    // Light time: the body where it was when the light now arriving left it.
    constexpr double kAuLightTimeDays = ERFA_AULT / ERFA_DAYSEC;
    constexpr double kToleranceDays = 1e-8 / ERFA_DAYSEC;
    double light_time_days = 0.0;
    Vector seen{};
    for (int iteration = 0; iteration < 10; ++iteration) {
        const Vector position = barycentric_au(body, {tt.day, tt.fraction - light_time_days});
        for (std::size_t i = 0; i < 3; ++i) seen[i] = position[i] - context.eb[i];
        const double distance_au = std::sqrt(seen[0] * seen[0] + seen[1] * seen[1] + seen[2] * seen[2]);
        const double previous = light_time_days;
        light_time_days = distance_au * kAuLightTimeDays;
        if (std::fabs(light_time_days - previous) < kToleranceDays) break;
    }
    double seen_c[3] = {seen[0], seen[1], seen[2]};
    double ra_rad = 0.0;
    double dec_rad = 0.0;
    eraC2s(seen_c, &ra_rad, &dec_rad);

    eraASTROM astrom;
    static_assert(sizeof astrom == sizeof context);
    std::memcpy(&astrom, &context, sizeof astrom);
    double ri = 0.0;
    double di = 0.0;
    eraAtciq(ra_rad, dec_rad, 0.0, 0.0, 0.0, 0.0, &astrom, &ri, &di);
    double azimuth_rad = 0.0;
    double zenith_distance_rad = 0.0;
    double hour_angle_rad = 0.0;
    double observed_dec_rad = 0.0;
    double observed_ra_rad = 0.0;
    eraAtioq(ri, di, &astrom, &azimuth_rad, &zenith_distance_rad, &hour_angle_rad, &observed_dec_rad,
             &observed_ra_rad);
    return AltAz{90.0 - zenith_distance_rad * kRadToDeg, azimuth_rad * kRadToDeg};
}

}  // namespace ambrelis::core
