#include "ambrelis/core/astro.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace ambrelis::core {
namespace {

constexpr Time kJ2000{2451545.0};
constexpr double kFourDecimals = 5e-5;

// The elements table checked against physics rather than against itself: Kepler's third law ties
// each semi-major axis to its mean motion, and every planet's heliocentric distance stays between
// its perihelion and aphelion. A mistyped element breaks one or the other.
TEST(PlanetElementsTest, TableObeysKeplersThirdLawAndStaysOnItsOrbit) {
    EXPECT_FALSE(planet_elements(Body::Sun).has_value());
    EXPECT_FALSE(planet_elements(Body::Moon).has_value());
    std::vector<PlanetElements> all{kEarthElements};
    for (const PlanetRecord& record : kPlanetTable) {
        const auto elements = planet_elements(record.body);
        ASSERT_TRUE(elements.has_value()) << display_name(record.body);
        all.push_back(*elements);
    }
    for (const PlanetElements& e : all) {
        const double period_years = std::pow(e.semi_major_axis_au, 1.5);
        const double mean_motion_deg_per_century = 36000.0 / period_years;
        // Within 0.1 %: a planet's own mass shortens its period (Jupiter's by 0.04 %).
        EXPECT_NEAR(e.mean_longitude_rate / mean_motion_deg_per_century, 1.0, 1e-3) << e.semi_major_axis_au;
        for (double centuries = -2.0; centuries <= 0.5; centuries += 0.25) {
            const EclipticXyz p = heliocentric_ecliptic(e, centuries);
            const double r_au = std::sqrt(p.x_au * p.x_au + p.y_au * p.y_au + p.z_au * p.z_au);
            const double a = e.semi_major_axis_au + e.semi_major_axis_rate * centuries;
            const double ecc = e.eccentricity + e.eccentricity_rate * centuries;
            EXPECT_GE(r_au, a * (1.0 - ecc) - 1e-9) << a << " at " << centuries;
            EXPECT_LE(r_au, a * (1.0 + ecc) + 1e-9) << a << " at " << centuries;
        }
    }
}

TEST(AstroTest, WorkedPositionsAtJ2000ForAtlanta) {
    struct Case {
        Body body;
        double lambda, beta, alpha, delta, alt, az;
    };
    const Case cases[] = {
        {Body::Sun, 280.3822, 0, 281.2929, -23.0332, -8.8362, 111.8606},
        {Body::Moon, 223.2749, 5.1934, 222.4114, -10.8657, 38.8346, 145.9881},
        {Body::Mercury, 271.9064, -0.9957, 272.0935, -24.4212, -2.6825, 117.8058},
        {Body::Venus, 241.5783, 2.0661, 239.9053, -18.4531, 23.1482, 134.4004},
        {Body::Mars, 327.9761, -1.0676, 330.5294, -13.1787, -43.9211, 74.7649},
        {Body::Jupiter, 25.3533, -1.2611, 23.9616, 8.6323, -46.9615, 348.5315},
        {Body::Saturn, 40.2396, -2.4477, 38.6142, 12.5646, -38.9549, 331.2385},
    };
    const Observer atlanta = Observer::atlanta();
    for (const Case& c : cases) {
        SCOPED_TRACE(display_name(c.body));
        const EclipticPosition ecl = body_ecliptic(c.body, kJ2000);
        EXPECT_NEAR(ecl.longitude_deg, c.lambda, kFourDecimals);
        EXPECT_NEAR(ecl.latitude_deg, c.beta, kFourDecimals);
        const EquatorialPosition eq = body_equatorial(c.body, kJ2000);
        EXPECT_NEAR(eq.ra_deg, c.alpha, kFourDecimals);
        EXPECT_NEAR(eq.dec_deg, c.delta, kFourDecimals);
        const AltAz sky = body_altaz(c.body, atlanta, kJ2000);
        EXPECT_NEAR(sky.altitude_deg, c.alt, kFourDecimals);
        EXPECT_NEAR(sky.azimuth_deg, c.az, kFourDecimals);
    }
    EXPECT_EQ(body_ecliptic(Body::Sun, kJ2000).latitude_deg, 0.0);
}

TEST(AstroTest, HeliocentricVectorsAtJ2000) {
    struct Case {
        const char* name;
        PlanetElements elements;
        double x, y, z, z_tolerance;
        int corrections;
    };
    const Case cases[] = {
        {"Earth", kEarthElements, -0.177171, 0.967214, -2.6e-7, 5e-9, 2},
        {"Mars", *planet_elements(Body::Mars), 1.390668, -0.013391, -0.034461, 5e-7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EclipticXyz p = heliocentric_ecliptic(c.elements, 0.0);
        EXPECT_NEAR(p.x_au, c.x, 5e-7);
        EXPECT_NEAR(p.y_au, c.y, 5e-7);
        EXPECT_NEAR(p.z_au, c.z, c.z_tolerance);
        const double m_rad =
            kepler_mean_anomaly_deg(c.elements.mean_longitude_deg, c.elements.perihelion_longitude_deg) * kDegToRad;
        EXPECT_EQ(solve_kepler(m_rad, c.elements.eccentricity).corrections, c.corrections);
    }
}

TEST(KeplerTest, MeanAnomalyIsBroughtIntoMinus180To180) {
    struct Case {
        double l, perihelion, m;
    };
    const Case cases[] = {
        {190.0, 0.0, -170.0}, {180.0, 0.0, 180.0}, {200.0, 10.0, 190.0 - 360.0},
        {-10.0, 0.0, -10.0},  {540.0, 0.0, 180.0}, {-4.55343205, -23.94362959, -4.55343205 + 23.94362959},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(kepler_mean_anomaly_deg(c.l, c.perihelion), c.m, 1e-12) << c.l << " " << c.perihelion;
    }
    EXPECT_EQ(kepler_mean_anomaly_deg(190.0, 0.0), -170.0);
    EXPECT_EQ(kepler_mean_anomaly_deg(180.0, 0.0), 180.0);
}

TEST(KeplerTest, SolutionSatisfiesKeplersEquation) {
    for (const double e : {0.0, 0.0167, 0.2056, 0.6, 0.95}) {
        for (const double m : {-3.0, -1.0, 0.0, 0.5, 2.0, 3.14159}) {
            const EccentricAnomaly sol = solve_kepler(m, e);
            EXPECT_NEAR(sol.value_rad - e * std::sin(sol.value_rad), m, 1e-12) << e << " " << m;
            EXPECT_GE(sol.corrections, 1);
            EXPECT_LE(sol.corrections, 30);
        }
    }
}

TEST(KeplerTest, CountsCorrectionsUpToThirty) {
    // A circle starts on the solution: the first correction is zero and the loop stops after it.
    EXPECT_EQ(solve_kepler(1.0, 0.0).corrections, 1);
    // e = 1 at M = 0 divides zero by zero: the correction never becomes small.
    EXPECT_EQ(solve_kepler(0.0, 1.0).corrections, 30);
}

TEST(AstroTest, ObliquityAtJ2000) {
    EXPECT_EQ(mean_obliquity_deg(0.0), 23.439291111);
    EXPECT_NEAR(mean_obliquity_deg(1.0), 23.439291111 - 0.013004167 - 0.00000016389 + 0.0000005036, 1e-12);
}

TEST(AstroTest, EclipticToEquatorialKnownPoints) {
    const double obliquity = 23.439291111;
    // The equinox stays put, the solstice point lands on the tropic, the ecliptic pole on the colure.
    const EquatorialPosition equinox = ecliptic_to_equatorial({0.0, 0.0}, obliquity);
    EXPECT_NEAR(equinox.ra_deg, 0.0, 1e-12);
    EXPECT_NEAR(equinox.dec_deg, 0.0, 1e-12);
    const EquatorialPosition solstice = ecliptic_to_equatorial({90.0, 0.0}, obliquity);
    EXPECT_NEAR(solstice.ra_deg, 90.0, 1e-12);
    EXPECT_NEAR(solstice.dec_deg, obliquity, 1e-12);
    const EquatorialPosition pole = ecliptic_to_equatorial({0.0, 90.0}, obliquity);
    EXPECT_NEAR(pole.ra_deg, 270.0, 1e-9);
    EXPECT_NEAR(pole.dec_deg, 90.0 - obliquity, 1e-9);
}

Time utc(int y, unsigned mo, unsigned d, int h, int mi) {
    using namespace std::chrono;
    return Time::from_epoch(sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi});
}

// Away from J2000 the rates and the time terms matter. Well-known events of recent years pin them
// down: at a transit or a conjunction two bodies share a longitude, at an opposition they are 180
// degrees apart. The planets stay in the J2000 frame while the Sun and the Moon are referred to the
// equinox of the date, so a planet is compared with the Sun or the Moon after adding the general
// precession in longitude (about 1.397 degrees per century).
TEST(AstroTest, KnownEventsAwayFromJ2000) {
    constexpr double kPrecessionDegPerCentury = 1.397;
    struct Case {
        const char* event;
        Time t;
        Body a;
        Body b;
        double longitude_gap_deg;  // expected a - b
        double tolerance_deg;
    };
    const Case cases[] = {
        {"transit of Mercury", utc(2019, 11, 11, 15, 20), Body::Mercury, Body::Sun, 0.0, 0.05},
        {"transit of Venus", utc(2012, 6, 6, 1, 29), Body::Venus, Body::Sun, 0.0, 0.05},
        {"opposition of Mars", utc(2020, 10, 13, 23, 20), Body::Mars, Body::Sun, 180.0, 0.05},
        {"Jupiter-Saturn conjunction", utc(2020, 12, 21, 18, 20), Body::Jupiter, Body::Saturn, 0.0, 0.1},
        {"total solar eclipse", utc(2024, 4, 8, 18, 17), Body::Moon, Body::Sun, 0.0, 0.1},
        {"total lunar eclipse", utc(2022, 11, 8, 10, 59), Body::Moon, Body::Sun, 180.0, 0.1},
    };
    auto precession_deg = [](Body body, Time t) {
        return planet_elements(body) ? kPrecessionDegPerCentury * t.centuries_since_j2000() : 0.0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const EclipticPosition a = body_ecliptic(c.a, c.t);
        const EclipticPosition b = body_ecliptic(c.b, c.t);
        const double gap = (a.longitude_deg + precession_deg(c.a, c.t)) - (b.longitude_deg + precession_deg(c.b, c.t));
        const double error = normalize_deg(gap - c.longitude_gap_deg + 180.0) - 180.0;  // in [-180, 180)
        EXPECT_NEAR(error, 0.0, c.tolerance_deg);
        // Eclipses, transits and the conjunction happen close to the ecliptic.
        if (c.a != Body::Mars) {
            EXPECT_LT(std::fabs(a.latitude_deg - b.latitude_deg), 0.5);
        }
    }
    // March equinox 2024: the Sun crosses longitude 0 (geometric, so within aberration and nutation).
    const double equinox_lon = body_ecliptic(Body::Sun, utc(2024, 3, 20, 3, 6)).longitude_deg;
    EXPECT_LT(std::min(equinox_lon, 360.0 - equinox_lon), 0.02);
}

TEST(AstroTest, PositionsStayInRangeOverTheCenturies) {
    const Observer atlanta = Observer::atlanta();
    for (const double jd : {2378496.5, 2440587.5, 2460311.123, 2469807.5}) {
        for (const Body body : kAllBodies) {
            const EclipticPosition ecl = body_ecliptic(body, Time{jd});
            EXPECT_GE(ecl.longitude_deg, 0.0);
            EXPECT_LT(ecl.longitude_deg, 360.0);
            EXPECT_LE(std::fabs(ecl.latitude_deg), 10.0) << display_name(body) << " " << jd;
            const AltAz sky = body_altaz(body, atlanta, Time{jd});
            EXPECT_LE(std::fabs(sky.altitude_deg), 90.0);
            EXPECT_GE(sky.azimuth_deg, 0.0);
            EXPECT_LT(sky.azimuth_deg, 360.0);
        }
    }
}

}  // namespace
}  // namespace ambrelis::core
