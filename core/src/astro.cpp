/*
 * Computes positions of the Sun, the Moon and five planets as seen from the Earth's centre, and
 * carries them on to equatorial and horizontal coordinates. body_ecliptic chooses between a Sun
 * series, a Moon series and the difference of two Kepler orbits; ecliptic_to_equatorial tilts the
 * result by the mean obliquity, and equatorial_to_altaz brings it to the observer's horizon. Time
 * enters the series as Julian centuries since J2000. The tables are constant and nothing is kept
 * between calls, so the functions can be called in any order.
 */
#include "ambrelis/core/astro.hpp"

#include <cmath>

namespace ambrelis::core {

namespace {

// c0 + c1 T + c2 T^2, summed left to right. Every polynomial in time below uses this one form.
struct Quadratic {
    double c0;
    double c1;
    double c2;

    double at(double centuries) const { return c0 + c1 * centuries + c2 * (centuries * centuries); }
};

// ---- Sun: Meeus, "Astronomical Algorithms" (1998), equations 25.2 to 25.5 ----

constexpr Quadratic kSunMeanAnomaly{357.52911, 35999.05029, -0.0001537};
constexpr Quadratic kSunMeanLongitude{280.46646, 36000.76983, 0.0003032};
constexpr Quadratic kSunCentreFactor1{1.914602, -0.004817, -0.000014};
constexpr Quadratic kSunCentreFactor2{0.019993, -0.000101, 0.0};

// Eccentricity of the Earth's orbit, for the Sun's distance.
constexpr Quadratic kSunOrbitEccentricity{0.016708634, -0.000042037, -0.0000001267};
// Semi-major axis of the Earth's orbit, AU.
constexpr double kSunSemiMajorAxisAu = 1.000001018;

// Both the Sun's longitude and its distance are built from this pair, so the two agree on where
// the Earth is in its orbit.
struct SunTheory {
    double mean_anomaly_rad;  // not reduced
    double centre_deg;        // equation of the centre
};

SunTheory sun_theory(double centuries) {
    const double mean_anomaly_rad = kSunMeanAnomaly.at(centuries) * kDegToRad;
    // The centre is the true anomaly minus the mean one. At J2000 the mean anomaly is 357.529
    // degrees, its sine is -0.0431, and the three terms add up to about -0.0843 degrees.
    const double centre_deg = kSunCentreFactor1.at(centuries) * std::sin(mean_anomaly_rad) +
                              kSunCentreFactor2.at(centuries) * std::sin(2.0 * mean_anomaly_rad) +
                              0.000289 * std::sin(3.0 * mean_anomaly_rad);
    return SunTheory{mean_anomaly_rad, centre_deg};
}

EclipticPosition sun_ecliptic(double centuries) {
    const SunTheory sun = sun_theory(centuries);
    // The latitude is a constant zero because this series takes the Sun to lie exactly on the
    // ecliptic. At J2000 the longitude is 280.4665 - 0.0843 = 280.382 degrees.
    return EclipticPosition{normalize_deg(kSunMeanLongitude.at(centuries) + sun.centre_deg), 0.0};
}

// ---- Moon: Meeus, equations 47.1 to 47.5 and the largest terms of tables 47.A and 47.B ----

constexpr Quadratic kMoonMeanLongitude{218.3164477, 481267.88123421, -0.0015786};
constexpr Quadratic kMoonMeanElongation{297.8501921, 445267.1114034, -0.0018819};
constexpr Quadratic kMoonSunMeanAnomaly{357.5291092, 35999.0502909, -0.0001536};
constexpr Quadratic kMoonMeanAnomaly{134.9633964, 477198.8675055, 0.0087414};
constexpr Quadratic kMoonArgumentOfLatitude{93.272095, 483202.0175233, -0.0036539};

// coefficient (degrees) x sin(d D + m M + mp M' + f F); the multiples of the arguments are small
// integers, so the argument is the same number as the expression written out by hand.
struct LunarTerm {
    double coefficient_deg;
    double d;
    double m;
    double mp;
    double f;
};

// The row {0.658314, 2, 0, 0, 0} stands for 0.658314 sin(2 D). The array's length is part of its
// type, so a new row needs a larger count; a count larger than the rows given adds zero terms,
// which leave the sum unchanged.
constexpr std::array<LunarTerm, 10> kMoonLongitudeTerms{{
    {6.288774, 0, 0, 1, 0},
    {1.274027, 2, 0, -1, 0},
    {0.658314, 2, 0, 0, 0},
    {0.213618, 0, 0, 2, 0},
    {-0.185116, 0, 1, 0, 0},
    {-0.114332, 0, 0, 0, 2},
    {0.058793, 2, 0, -2, 0},
    {0.057066, 2, -1, -1, 0},
    {0.053322, 2, 0, 1, 0},
    {0.045758, 2, -1, 0, 0},
}};

constexpr std::array<LunarTerm, 6> kMoonLatitudeTerms{{
    {5.128122, 0, 0, 0, 1},
    {0.280602, 0, 0, 1, 1},
    {0.277693, 0, 0, 1, -1},
    {0.173237, 2, 0, 0, -1},
    {0.055413, 2, 0, -1, 1},
    {0.046271, 2, 0, -1, -1},
}};

struct LunarArguments {
    double d_rad;
    double m_rad;
    double mp_rad;
    double f_rad;
};

// The length is a template parameter so that the longitude and latitude tables share one
// summation. Terms are added in table order, so reordering the rows can change the last bits of
// the result.
template <std::size_t N>
double lunar_series_deg(const std::array<LunarTerm, N>& terms, const LunarArguments& args) {
    double sum = 0.0;
    for (const LunarTerm& term : terms) {
        const double argument = term.d * args.d_rad + term.m * args.m_rad + term.mp * args.mp_rad + term.f * args.f_rad;
        sum += term.coefficient_deg * std::sin(argument);
    }
    return sum;
}

EclipticPosition moon_ecliptic(double centuries) {
    const LunarArguments args{
        kMoonMeanElongation.at(centuries) * kDegToRad,
        kMoonSunMeanAnomaly.at(centuries) * kDegToRad,
        kMoonMeanAnomaly.at(centuries) * kDegToRad,
        kMoonArgumentOfLatitude.at(centuries) * kDegToRad,
    };
    // Only the longitude needs wrapping. The latitude coefficients add up to 5.97 degrees at most
    // in size, so that sum cannot leave the normal range of a latitude.
    return EclipticPosition{
        normalize_deg(kMoonMeanLongitude.at(centuries) + lunar_series_deg(kMoonLongitudeTerms, args)),
        lunar_series_deg(kMoonLatitudeTerms, args),
    };
}

// ---- Planets: Standish's elements for 1800-2050 (kPlanetTable, kEarthElements) ----

EclipticPosition planet_ecliptic(const PlanetElements& planet, double centuries) {
    // Both orbits are evaluated at the same instant, so the planet is placed where it is then,
    // with no allowance for the time its light takes to arrive.
    const EclipticXyz p = heliocentric_ecliptic(planet, centuries);
    const EclipticXyz earth = heliocentric_ecliptic(kEarthElements, centuries);
    const double dx = p.x_au - earth.x_au;
    const double dy = p.y_au - earth.y_au;
    const double dz = p.z_au - earth.z_au;
    const double distance_au = std::sqrt(dx * dx + dy * dy + dz * dz);
    // atan2 keeps the quadrant of the longitude. The division needs the two positions to differ:
    // passing the Earth's own elements would give 0 / 0 and a latitude that is not a number.
    return EclipticPosition{normalize_deg(std::atan2(dy, dx) * kRadToDeg), std::asin(dz / distance_au) * kRadToDeg};
}

}  // namespace

std::string_view display_name(Body body) {
    switch (body) {
        case Body::Sun: return "Sun";
        case Body::Moon: return "Moon";
        case Body::Mercury: return "Mercury";
        case Body::Venus: return "Venus";
        case Body::Mars: return "Mars";
        case Body::Jupiter: return "Jupiter";
        case Body::Saturn: return "Saturn";
    }
    // Reached only by a value that is none of the cases above. With no default label, a compiler
    // can warn when a new enumerator is left out of the switch.
    return "";
}

// The rows must stand in the order of the Body enumerators, because planet_elements finds a row by
// its position and does not look at the Body stored in it. Each element is followed by its change
// per century: Mercury's semi-major axis is 0.38709927 AU and grows by 0.00000037 AU a century.
const std::array<PlanetRecord, 5> kPlanetTable{{
    {Body::Mercury,
     {0.38709927, 0.00000037, 0.20563593, 0.00001906, 7.00497902, -0.00594749, 252.2503235, 149472.67411175,
      77.45779628, 0.16047689, 48.33076593, -0.12534081}},
    {Body::Venus,
     {0.72333566, 0.0000039, 0.00677672, -0.00004107, 3.39467605, -0.0007889, 181.9790995, 58517.81538729, 131.60246718,
      0.00268329, 76.67984255, -0.27769418}},
    {Body::Mars,
     {1.52371034, 0.00001847, 0.0933941, 0.00007882, 1.84969142, -0.00813131, -4.55343205, 19140.30268499, -23.94362959,
      0.44441088, 49.55953891, -0.29257343}},
    {Body::Jupiter,
     {5.202887, -0.00011607, 0.04838624, -0.00013253, 1.30439695, -0.00183714, 34.39644051, 3034.74612775, 14.72847983,
      0.21252668, 100.47390909, 0.20469106}},
    {Body::Saturn,
     {9.53667594, -0.0012506, 0.05386179, -0.00050991, 2.48599187, 0.00193609, 49.95424423, 1222.49362201, 92.59887831,
      -0.41897216, 113.66242448, -0.28867794}},
}};

// Kept apart from the table, which is indexed by Body, and subtracted from each planet's position.
// Its node is zero at all times, so its argument of perihelion equals its longitude of perihelion.
const PlanetElements kEarthElements{1.00000261,   0.00000562,     0.01671123,   -0.00004392, -0.00001531, -0.01294668,
                                    100.46457166, 35999.37244981, 102.93768193, 0.32327364,  0.0,         0.0};

std::optional<PlanetElements> planet_elements(Body body) {
    const auto number = static_cast<std::size_t>(body);
    constexpr auto kFirstPlanet = static_cast<std::size_t>(Body::Mercury);
    // The first test comes before the subtraction because the numbers are unsigned and would wrap
    // round for a body numbered below Mercury. The lookup relies on the planets being numbered
    // consecutively.
    if (number < kFirstPlanet || number - kFirstPlanet >= kPlanetTable.size()) {
        return std::nullopt;
    }
    return kPlanetTable[number - kFirstPlanet].elements;
}

// Brings the mean anomaly into the half-open range above -180 up to 180 degrees, where the
// solver's starting guess is close. Saturn at J2000 gives 49.954 - 92.599 = -42.645, which wraps
// to 317.355 and comes back as -42.645.
double kepler_mean_anomaly_deg(double mean_longitude_deg, double perihelion_longitude_deg) {
    const double m = normalize_deg(mean_longitude_deg - perihelion_longitude_deg);
    return m > 180.0 ? m - kDegreesPerTurn : m;
}

// Newton's method on E - e sin E = M, in radians. The eccentricity must be below 1, which keeps
// the divisor at 1 - e or more.
EccentricAnomaly solve_kepler(double mean_anomaly_rad, double eccentricity) {
    constexpr int kMaxCorrections = 30;
    double e_rad = mean_anomaly_rad + eccentricity * std::sin(mean_anomaly_rad);
    int corrections = 0;
    while (corrections < kMaxCorrections) {
        const double delta =
            (e_rad - eccentricity * std::sin(e_rad) - mean_anomaly_rad) / (1.0 - eccentricity * std::cos(e_rad));
        e_rad -= delta;
        ++corrections;
        // The test follows the update, so the last small correction is already in the result and
        // the count is at least 1. If the limit is reached first, the latest value is returned
        // without any other sign of it.
        if (std::fabs(delta) < 1e-10) {
            break;
        }
    }
    return EccentricAnomaly{e_rad, corrections};
}

// Moves the six elements linearly to the given time, solves for the place in the orbit and rotates
// it into ecliptic axes. The eccentricity must still be below 1 after its rate is applied, or the
// square root for the minor axis fails.
EclipticXyz heliocentric_ecliptic(const PlanetElements& el, double centuries) {
    const double a = el.semi_major_axis_au + el.semi_major_axis_rate * centuries;
    const double e = el.eccentricity + el.eccentricity_rate * centuries;
    const double inclination_deg = el.inclination_deg + el.inclination_rate * centuries;
    const double mean_longitude_deg = el.mean_longitude_deg + el.mean_longitude_rate * centuries;
    const double perihelion_deg = el.perihelion_longitude_deg + el.perihelion_longitude_rate * centuries;
    const double node_deg = el.ascending_node_deg + el.ascending_node_rate * centuries;

    const double mean_anomaly_rad = kepler_mean_anomaly_deg(mean_longitude_deg, perihelion_deg) * kDegToRad;
    const double ecc_anomaly = solve_kepler(mean_anomaly_rad, e).value_rad;

    // The table holds the longitude of perihelion, which is measured through the node, so the node
    // is taken off to get the angle within the orbital plane.
    const double arg_perihelion_rad = (perihelion_deg - node_deg) * kDegToRad;
    const double node_rad = node_deg * kDegToRad;
    const double inclination_rad = inclination_deg * kDegToRad;

    // Position in the orbital plane, x' towards perihelion.
    const double xp = a * (std::cos(ecc_anomaly) - e);
    const double yp = a * std::sqrt(1.0 - e * e) * std::sin(ecc_anomaly);

    const double cw = std::cos(arg_perihelion_rad);
    const double sw = std::sin(arg_perihelion_rad);
    const double cn = std::cos(node_rad);
    const double sn = std::sin(node_rad);
    const double ci = std::cos(inclination_rad);
    const double si = std::sin(inclination_rad);
    // Three rotations in one: by the argument of perihelion, the inclination, then the node. The
    // third column is left out because the orbit has no height above its own plane. With zero
    // inclination this is a plain turn by the longitude of perihelion.
    return EclipticXyz{
        (cw * cn - sw * sn * ci) * xp + (-sw * cn - cw * sn * ci) * yp,
        (cw * sn + sw * cn * ci) * xp + (-sw * sn + cw * cn * ci) * yp,
        (sw * si) * xp + (cw * si) * yp,
    };
}

// A cubic, which Quadratic cannot hold, so it is summed here. The result is in degrees: 23.4393 at
// J2000, falling by about 0.013 a century.
double mean_obliquity_deg(double centuries) {
    return 23.439291111 + -0.013004167 * centuries + -0.00000016389 * (centuries * centuries) +
           0.0000005036 * (centuries * centuries * centuries);
}

EclipticPosition body_ecliptic(Body body, Time t) {
    const double centuries = t.centuries_since_j2000();
    switch (body) {
        case Body::Sun: return sun_ecliptic(centuries);
        case Body::Moon: return moon_ecliptic(centuries);
        // The optional is dereferenced unchecked, so every Body other than the Sun and the Moon
        // must have a row in kPlanetTable. A new enumerator without one would be undefined
        // behaviour here.
        default: return planet_ecliptic(*planet_elements(body), centuries);
    }
}

EquatorialPosition ecliptic_to_equatorial(EclipticPosition ecliptic, double obliquity_deg) {
    const double lon_rad = ecliptic.longitude_deg * kDegToRad;
    const double lat_rad = ecliptic.latitude_deg * kDegToRad;
    const double obl_rad = obliquity_deg * kDegToRad;
    const double sin_lon = std::sin(lon_rad);
    const double sin_obl = std::sin(obl_rad);
    const double cos_obl = std::cos(obl_rad);
    const double dec_rad = std::asin(std::sin(lat_rad) * cos_obl + std::cos(lat_rad) * sin_obl * sin_lon);
    // Both arguments have been divided by the cosine of the latitude, which is positive away from
    // the poles, so the quadrant is kept. Longitude 90, latitude 0 and obliquity 23.44 give right
    // ascension 90 and declination 23.44.
    const double ra_rad = std::atan2(sin_lon * cos_obl - std::tan(lat_rad) * sin_obl, std::cos(lon_rad));
    return EquatorialPosition{normalize_deg(ra_rad * kRadToDeg), dec_rad * kRadToDeg};
}

EquatorialPosition body_equatorial(Body body, Time t) {
    return ecliptic_to_equatorial(body_ecliptic(body, t), mean_obliquity_deg(t.centuries_since_j2000()));
}

double sun_distance_au(Time t) {
    const double centuries = t.centuries_since_j2000();
    const SunTheory sun = sun_theory(centuries);
    const double e = kSunOrbitEccentricity.at(centuries);
    const double true_anomaly_rad = sun.mean_anomaly_rad + sun.centre_deg * kDegToRad;
    // The conic equation for the radius, with the true anomaly as the mean anomaly plus the
    // centre. At J2000 the true anomaly is 357.445 degrees, near perihelion, and the distance
    // comes to about 0.9833 AU.
    return kSunSemiMajorAxisAu * (1.0 - e * e) / (1.0 + e * std::cos(true_anomaly_rad));
}

// Gives equatorial axes: x towards the equinox and z towards the celestial pole. As the Sun's
// latitude is zero, tilting by the obliquity only shares the in-ecliptic part between y and z.
std::array<double, 3> sun_position_km(Time t) {
    const double longitude_rad = body_ecliptic(Body::Sun, t).longitude_deg * kDegToRad;
    const double obliquity_rad = mean_obliquity_deg(t.centuries_since_j2000()) * kDegToRad;
    const double distance_km = sun_distance_au(t) * kKmPerAu;
    const double along_equinox_km = distance_km * std::cos(longitude_rad);
    const double in_ecliptic_km = distance_km * std::sin(longitude_rad);
    return {along_equinox_km, in_ecliptic_km * std::cos(obliquity_rad), in_ecliptic_km * std::sin(obliquity_rad)};
}

// The direction is that from the Earth's centre, with no shift for the observer's place on the
// surface and no refraction.
AltAz body_altaz(Body body, const Observer& observer, Time t) {
    const EquatorialPosition equatorial = body_equatorial(body, t);
    return equatorial_to_altaz(observer, equatorial.ra_deg, equatorial.dec_deg, t);
}

}  // namespace ambrelis::core
