/*
 * Computes where a body stands in an observer's sky at a given instant, and supplies the time
 * scales and geocentric vectors that the almanac uses directly. A SkyAt is built from a UTC date
 * and a pole worked out beforehand, and stores the Earth's and the observer's positions with
 * ERFA's astrometry context. place() then forms the vector from the observer to the body and
 * passes it through ERFA to altitude, azimuth and hour angle. Dates travel as single doubles
 * between functions and are split again before each ERFA call.
 */
#include "apparent_place.hpp"

#include <cmath>

namespace ambrelis::core::detail {
namespace {

constexpr double kEarthEquatorialRadiusAu = 6378.137e3 / ERFA_DAU;  // WGS-84 equatorial radius
constexpr double kLightTimeDaysPerAu = ERFA_AULT / ERFA_DAYSEC;

}  // namespace

int plan94_number(Body body) {
    switch (body) {
        case Body::Mercury: return 1;
        case Body::Venus: return 2;
        case Body::Mars: return 4;
        case Body::Jupiter: return 5;
        case Body::Saturn: return 6;
        // Neither has a number in eraPlan94, so callers must deal with the Sun and the Moon before
        // they use the result.
        case Body::Sun:
        case Body::Moon: break;
    }
    return 0;
}

namespace {

std::array<double, 3> minus(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double length(const std::array<double, 3>& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Two-part Julian date: the whole day and the fraction, for ERFA's precision.
void split(double jd, double& whole, double& fraction) {
    // JD 2460000.75 becomes 2460000 and 0.75. The split can't restore digits already lost in the
    // single double, but it stops later arithmetic from losing more.
    whole = std::floor(jd);
    fraction = jd - whole;
}

}  // namespace

double tt_from_utc(double jd_utc) {
    double utc1 = 0.0, utc2 = 0.0, tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
    split(jd_utc, utc1, utc2);
    eraUtctai(utc1, utc2, &tai1, &tai2);  // status 1 (year beyond the leap-second table) accepted
    eraTaitt(tai1, tai2, &tt1, &tt2);
    // Joining the parts limits the result to the spacing of doubles near 2.46 million, about 4e-10
    // day or 0.04 ms.
    return tt1 + tt2;
}

PoleAt pole_at(double jd_utc) {
    double tt1 = 0.0, tt2 = 0.0;
    split(tt_from_utc(jd_utc), tt1, tt2);
    PoleAt pole{};
    // This sums the long nutation series, so it is worth doing once per window and sharing the
    // result among the many SkyAt objects of a search.
    eraXys06a(tt1, tt2, &pole.x_rad, &pole.y_rad, &pole.s_rad);
    return pole;
}

std::array<double, 3> moon_geocentric_au(double tt_jd) {
    double tt1 = 0.0, tt2 = 0.0;
    split(tt_jd, tt1, tt2);
    double pv[2][3];
    eraMoon98(tt1, tt2, pv);
    return {pv[0][0], pv[0][1], pv[0][2]};
}

std::array<double, 3> earth_heliocentric_au(double tt_jd) {
    double tt1 = 0.0, tt2 = 0.0;
    split(tt_jd, tt1, tt2);
    double pvh[2][3], pvb[2][3];
    eraEpv00(tt1, tt2, pvh, pvb);
    return {pvh[0][0], pvh[0][1], pvh[0][2]};
}

SkyAt::SkyAt(const Observer& observer, const PoleAt& pole, double jd_utc) {
    split(tt_from_utc(jd_utc), tt1_, tt2_);
    double pvh[2][3], pvb[2][3];
    eraEpv00(tt1_, tt2_, pvh, pvb);  // TT stands in for TDB (under 2 ms apart)
    double ut1 = 0.0, ut2 = 0.0;
    // The Earth's rotation follows the UTC date, whereas the ephemerides above use TT; swapping
    // them would turn the sky by over a minute of time.
    split(jd_utc, ut1, ut2);
    const double theta = eraEra00(ut1, ut2);
    const double sp = eraSp00(tt1_, tt2_);
    // The zeros before `sp` are the polar motion, and those after it the refraction constants,
    // which leaves the altitudes unrefracted.
    eraApco(tt1_, tt2_, pvb, pvh[0], pole.x_rad, pole.y_rad, pole.s_rad, theta, observer.longitude_deg * ERFA_DD2R,
            observer.latitude_deg * ERFA_DD2R, observer.elevation_m, 0.0, 0.0, sp, 0.0, 0.0, &astrom_);
    for (std::size_t i = 0; i < 3; ++i) {
        earth_helio_au_[i] = pvh[0][i];
        // eraApco leaves the observer's barycentric position in `eb`, so taking off the Earth's
        // gives the observer's offset from the Earth's centre. It must run before this loop.
        observer_geo_au_[i] = astrom_.eb[i] - pvb[0][i];
    }
}

TopocentricPlace SkyAt::place(Body body) const {
    std::array<double, 3> geocentric{};
    std::array<double, 3> from_observer{};
    if (body == Body::Sun) {
        geocentric = {-earth_helio_au_[0], -earth_helio_au_[1], -earth_helio_au_[2]};
        from_observer = minus(geocentric, observer_geo_au_);
    } else if (body == Body::Moon) {
        geocentric = moon_geocentric_au(tt1_ + tt2_);
        from_observer = minus(geocentric, observer_geo_au_);
    } else {
        double pv[2][3];
        eraPlan94(tt1_, tt2_, plan94_number(body), pv);
        // Planets come relative to the Sun, so the observer is moved to that origin before
        // subtracting.
        const std::array<double, 3> observer_helio = {earth_helio_au_[0] + observer_geo_au_[0],
                                                      earth_helio_au_[1] + observer_geo_au_[1],
                                                      earth_helio_au_[2] + observer_geo_au_[2]};
        const std::array<double, 3> planet_helio = {pv[0][0], pv[0][1], pv[0][2]};
        // Uses the planet's position at the instant itself, without light time, unlike
        // `from_observer` below.
        geocentric = minus(planet_helio, earth_helio_au_);
        // Seen where it was when the light left it: one light-time step along its velocity.
        const double light_days = length(minus(planet_helio, observer_helio)) * kLightTimeDaysPerAu;
        const std::array<double, 3> emitted = {pv[0][0] - pv[1][0] * light_days, pv[0][1] - pv[1][1] * light_days,
                                               pv[0][2] - pv[1][2] * light_days};
        from_observer = minus(emitted, observer_helio);
    }
    double p[3] = {from_observer[0], from_observer[1], from_observer[2]};
    double ra = 0.0, dec = 0.0;
    eraC2s(p, &ra, &dec);
    eraASTROM astrom = astrom_;  // ERFA takes it by non-const pointer
    double ri = 0.0, di = 0.0;
    // Proper motion, parallax and radial velocity are zero because the direction already starts at
    // the observer.
    eraAtciq(eraAnp(ra), dec, 0.0, 0.0, 0.0, 0.0, &astrom, &ri, &di);
    double aob = 0.0, zob = 0.0, hob = 0.0, dob = 0.0, rob = 0.0;
    eraAtioq(ri, di, &astrom, &aob, &zob, &hob, &dob, &rob);
    TopocentricPlace place{};
    place.altitude_deg = 90.0 - zob * ERFA_DR2D;
    place.azimuth_deg = eraAnp(aob) * ERFA_DR2D;
    // The signed range puts the upper transit at 0 with a change from negative to positive, which
    // the almanac's transit search relies on.
    place.hour_angle_deg = eraAnpm(hob) * ERFA_DR2D;
    place.distance_au = length(from_observer);
    place.geocentric_au = geocentric;
    return place;
}

double horizontal_parallax_deg(double geocentric_distance_au) {
    // At the Moon's mean distance, about 0.00257 au, the ratio is 0.0166 and the result about 0.95
    // deg. The distance must be at least the Earth's radius for the arcsine to exist.
    return std::asin(kEarthEquatorialRadiusAu / geocentric_distance_au) * ERFA_DR2D;
}

}  // namespace ambrelis::core::detail
