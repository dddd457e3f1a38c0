// The Earth's shadow at worked positions, and the Sun's position it is measured from.
#include "ambrelis/core/shadow.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ambrelis/core/astro.hpp"

namespace ambrelis::core {
namespace {

using Vector = std::array<double, 3>;

// Turns a vector about the z axis and then about the x axis, so that the cases below also hold
// with the Sun away from the axes.
Vector turned(const Vector& v, double about_z_deg, double about_x_deg) {
    const double cz = std::cos(about_z_deg * kDegToRad), sz = std::sin(about_z_deg * kDegToRad);
    const double cx = std::cos(about_x_deg * kDegToRad), sx = std::sin(about_x_deg * kDegToRad);
    const Vector a{cz * v[0] - sz * v[1], sz * v[0] + cz * v[1], v[2]};
    return {a[0], cx * a[1] - sx * a[2], sx * a[1] + cx * a[2]};
}

// The Sun 1 AU out along +x. For a satellite 7000 km behind the Earth's centre the umbra's edge
// lies 6345.94 km from the axis and the penumbra's 6411.07 km; 42164 km behind (geostationary
// distance), 6183.83 and 6576.17 km. The umbra's apex is 1,383,593 km behind the Earth.
TEST(EarthShadow, WorkedPositions) {
    struct Case {
        Vector satellite_km;
        Illumination expected;
        const char* what;
    };
    const Case cases[] = {
        {{7000.0, 0.0, 0.0}, Illumination::Sunlit, "between the Sun and the Earth"},
        {{0.0, 6800.0, 0.0}, Illumination::Sunlit, "over the terminator"},
        {{-7000.0, 0.0, 0.0}, Illumination::Umbra, "straight behind the Earth"},
        {{-7000.0, 6340.0, 0.0}, Illumination::Umbra, "just inside the umbra's edge"},
        {{-7000.0, 0.0, -6352.0}, Illumination::Penumbra, "just outside the umbra's edge"},
        {{-7000.0, 4500.0, 4540.0}, Illumination::Penumbra, "just inside the penumbra's edge"},
        {{-7000.0, 6417.0, 0.0}, Illumination::Sunlit, "just outside the penumbra's edge"},
        {{-42164.0, 6100.0, 0.0}, Illumination::Umbra, "geostationary distance, inside the umbra"},
        {{-42164.0, 0.0, 6500.0}, Illumination::Penumbra, "geostationary distance, in the penumbra"},
        {{-42164.0, 6600.0, 0.0}, Illumination::Sunlit, "geostationary distance, beside the shadow"},
        {{-2.0e6, 0.0, 0.0}, Illumination::Penumbra, "on the axis beyond the umbra's apex"},
    };
    const Vector sun_km{kKmPerAu, 0.0, 0.0};
    for (const Case& c : cases) {
        for (const auto& [about_z, about_x] : {std::pair{0.0, 0.0}, {123.0, 0.0}, {-40.0, 23.44}, {200.0, -75.0}}) {
            EXPECT_EQ(earth_shadow(turned(c.satellite_km, about_z, about_x), turned(sun_km, about_z, about_x)),
                      c.expected)
                << c.what << ", axes turned by " << about_z << " and " << about_x;
        }
    }
}

// Against the Earth's ephemeris of ERFA (epv00, heliocentric distance, taken by
// bench/peers/visibility_check.py's dependencies). The short theory leaves out the Moon's pull on the
// Earth (up to 3e-5 AU) and the planets'; measured 5.8e-5 AU at most at these dates, held to 1e-4 AU
// (15,000 km, which moves the shadow's edge at a low orbit by metres).
TEST(SunPosition, DistanceAgreesWithAnEphemeris) {
    const struct {
        double jd;
        double distance_au;
    } cases[] = {{2451545.0, 0.983328}, {2455197.5, 0.983303}, {2461000.25, 0.988056}, {2469807.5, 0.983349}};
    for (const auto& c : cases) {
        EXPECT_NEAR(sun_distance_au(Time{c.jd}), c.distance_au, 1e-4) << c.jd;
    }
}

TEST(SunPosition, PointsWhereTheSolarTheoryPutsTheSun) {
    for (const double jd : {2451545.0, 2455197.5, 2461000.25, 2469807.5}) {
        const Time t{jd};
        const Vector sun_km = sun_position_km(t);
        const double distance_km = std::hypot(sun_km[0], sun_km[1], sun_km[2]);
        EXPECT_NEAR(distance_km / kKmPerAu, sun_distance_au(t), 1e-15) << jd;
        const EquatorialPosition expected = body_equatorial(Body::Sun, t);
        EXPECT_NEAR(std::asin(sun_km[2] / distance_km) * kRadToDeg, expected.dec_deg, 1e-10) << jd;
        EXPECT_NEAR(normalize_deg(std::atan2(sun_km[1], sun_km[0]) * kRadToDeg), expected.ra_deg, 1e-10) << jd;
    }
}

}  // namespace
}  // namespace ambrelis::core
