#include "ambrelis/core/coord.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "ambrelis/sgp4/propagator.hpp"

namespace ambrelis::core {
namespace {

constexpr Time kJ2000{2451545.0};

// Angular distance in degrees, so that 359.9999 and 0.0001 count as close.
double azimuth_gap_deg(double a_deg, double b_deg) {
    const double gap = std::fabs(std::fmod(a_deg - b_deg, 360.0));
    return std::min(gap, 360.0 - gap);
}

// The conversion written out step by step, one position at a time.
AltAz reference_altaz(const Observer& observer, double ra_deg, double dec_deg, Time t) {
    const double lst = normalize_deg(gmst_deg(t) + observer.longitude_deg);
    const double h = normalize_deg(lst - ra_deg) * kDegToRad;
    const double phi = observer.latitude_deg * kDegToRad;
    const double dec = dec_deg * kDegToRad;
    const double alt = std::asin(std::sin(dec) * std::sin(phi) + std::cos(dec) * std::cos(phi) * std::cos(h));
    const double az = std::atan2(std::sin(h), std::cos(h) * std::sin(phi) - std::tan(dec) * std::cos(phi));
    return AltAz{alt * kRadToDeg, normalize_deg(az * kRadToDeg + 180.0)};
}

TEST(GmstTest, WorkedValues) {
    EXPECT_EQ(gmst_deg(kJ2000), 280.46061837);
    EXPECT_NEAR(gmst_deg(Time{2451544.5}), 99.96779469, 5e-9);
}

// Evaluated independently in IEEE double arithmetic with the terms summed in the fixed order (the
// first two terms, then the T^2 term, then the T^3 term); other groupings differ in the last bits.
TEST(GmstTest, SummationOrderIsExact) {
    struct Case {
        double jd;
        double gmst;
    };
    const Case cases[] = {
        {2465423.012108, 283.64563796203583},
        {2459547.789182, 172.49423715565354},
        {2440850.424296, 332.1268354076892},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gmst_deg(Time{c.jd}), c.gmst) << c.jd;
    }
}

TEST(GmstTest, StaysInRangeFarFromJ2000) {
    for (const double jd : {2415020.5, 2440587.5, 2460000.25, 2488069.5}) {
        const double g = gmst_deg(Time{jd});
        EXPECT_GE(g, 0.0) << jd;
        EXPECT_LT(g, 360.0) << jd;
    }
}

// The propagator's deep-space terms take the same IAU 1982 sidereal time in its seconds-of-time form.
// Not bit for bit: the degree form's daily rate 360.98564736629 is the seconds form's
// 360.985647366286... rounded to eleven decimals, so the two drift apart by 4e-12 degrees a day,
// 1.3e-7 degrees (half a millisecond of time) at the ends of 1957 to 2100.
TEST(GmstTest, AgreesWithThePropagatorsSiderealTime) {
    double largest_gap_deg = 0.0;
    for (double jd = 2436000.5; jd < 2488070.0; jd += 97.123456) {
        const double propagator_deg = sgp4::greenwich_sidereal_time_rad(jd) * kRadToDeg;
        const double gap = azimuth_gap_deg(gmst_deg(Time{jd}), propagator_deg);
        largest_gap_deg = std::max(largest_gap_deg, gap);
    }
    EXPECT_LT(largest_gap_deg, 1.5e-7);
}

// LocalSiderealFrame is gmst_deg plus the longitude, normalised: one sidereal time, not two.
TEST(GmstTest, LocalSiderealFrameStartsFromIt) {
    for (const double jd : {2451545.0, 2460311.123, 2440850.424296}) {
        for (const double lon : {-84.388, 0.0, 151.2, 275.612}) {
            const Observer observer{"", 10.0, lon, 0.0};
            EXPECT_EQ(LocalSiderealFrame(observer, Time{jd}).local_sidereal_time_deg(),
                      normalize_deg(gmst_deg(Time{jd}) + lon));
        }
    }
}

TEST(EquatorialToAltazTest, AtlantaAtJ2000) {
    const AltAz p = equatorial_to_altaz(Observer::atlanta(), 0.0, 0.0, kJ2000);
    EXPECT_NEAR(p.altitude_deg, -53.0326, 5e-5);
    EXPECT_NEAR(p.azimuth_deg, 27.4118, 5e-5);
}

TEST(EquatorialToAltazTest, CelestialPoles) {
    const Observer atlanta = Observer::atlanta();
    for (const double jd : {2451545.0, 2451544.5, 2460311.123, 2455000.77}) {
        for (const double ra : {0.0, 45.0, 123.4, 180.0, 271.0, 359.9}) {
            const AltAz north = equatorial_to_altaz(atlanta, ra, 90.0, Time{jd});
            EXPECT_NEAR(north.altitude_deg, atlanta.latitude_deg, 1e-9) << jd << " " << ra;
            EXPECT_LT(azimuth_gap_deg(north.azimuth_deg, 0.0), 1e-9) << jd << " " << ra;
            EXPECT_GE(north.azimuth_deg, 0.0);
            EXPECT_LT(north.azimuth_deg, 360.0);

            const AltAz south = equatorial_to_altaz(atlanta, ra, -90.0, Time{jd});
            EXPECT_NEAR(south.altitude_deg, -atlanta.latitude_deg, 1e-9) << jd << " " << ra;
            EXPECT_NEAR(south.azimuth_deg, 180.0, 1e-9) << jd << " " << ra;
        }
    }
}

TEST(EquatorialToAltazTest, ZeroHourAngleBelowTheLatitudeStandsDueSouth) {
    const Observer atlanta = Observer::atlanta();
    const Time t{2460311.123};
    const double lst = LocalSiderealFrame(atlanta, t).local_sidereal_time_deg();
    for (const double dec : {-40.0, 0.0, 20.0, 33.0}) {
        const AltAz p = equatorial_to_altaz(atlanta, lst, dec, t);
        EXPECT_NEAR(p.azimuth_deg, 180.0, 1e-9) << dec;
        EXPECT_NEAR(p.altitude_deg, 90.0 - atlanta.latitude_deg + dec, 1e-9) << dec;
    }
}

TEST(EquatorialToAltazTest, EquivalentAnglesGiveTheSamePosition) {
    const Observer atlanta = Observer::atlanta();
    Observer east_longitude = atlanta;
    east_longitude.longitude_deg = 275.612;
    for (const double jd : {2451545.0, 2460311.123}) {
        const Time t{jd};
        const AltAz a = equatorial_to_altaz(atlanta, 10.0, 25.0, t);
        const AltAz b = equatorial_to_altaz(atlanta, 370.0, 25.0, t);
        EXPECT_NEAR(a.altitude_deg, b.altitude_deg, 1e-9);
        EXPECT_LT(azimuth_gap_deg(a.azimuth_deg, b.azimuth_deg), 1e-9);
        const AltAz c = equatorial_to_altaz(east_longitude, 10.0, 25.0, t);
        EXPECT_NEAR(a.altitude_deg, c.altitude_deg, 1e-9);
        EXPECT_LT(azimuth_gap_deg(a.azimuth_deg, c.azimuth_deg), 1e-9);
    }
}

TEST(EquatorialToAltazTest, RangesHoldOverTheSphere) {
    const LocalSiderealFrame frame(Observer::atlanta(), Time{2460311.123});
    for (double ra = -350.0; ra <= 720.0; ra += 17.3) {
        for (double dec = -89.5; dec <= 89.5; dec += 7.1) {
            const AltAz p = frame.altaz(ra, dec);
            EXPECT_GE(p.altitude_deg, -90.0);
            EXPECT_LE(p.altitude_deg, 90.0);
            EXPECT_GE(p.azimuth_deg, 0.0);
            EXPECT_LT(p.azimuth_deg, 360.0);
        }
    }
}

// The frame precomputes the sidereal time and the latitude's sine and cosine; the results must be
// the same bits as the step-by-step conversion.
TEST(LocalSiderealFrameTest, BitIdenticalToTheStepByStepConversion) {
    const Observer observers[] = {
        Observer::atlanta(),
        {"Tromso", 69.6492, 18.9553, 10.0},
        {"Hobart", -42.8821, 147.3272, 50.0},
        {"Equator", 0.0, -179.99, 0.0},
    };
    int compared = 0;
    for (const Observer& observer : observers) {
        for (const double jd : {2451545.0, 2451544.5, 2460311.123456, 2440000.9}) {
            const Time t{jd};
            const LocalSiderealFrame frame(observer, t);
            for (double ra = -30.0; ra < 400.0; ra += 13.7) {
                for (double dec = -90.0; dec <= 90.0; dec += 11.25) {
                    const AltAz expected = reference_altaz(observer, ra, dec, t);
                    const AltAz from_frame = frame.altaz(ra, dec);
                    const AltAz single = equatorial_to_altaz(observer, ra, dec, t);
                    for (const AltAz& got : {from_frame, single}) {
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.altitude_deg),
                                  std::bit_cast<std::uint64_t>(expected.altitude_deg));
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.azimuth_deg),
                                  std::bit_cast<std::uint64_t>(expected.azimuth_deg));
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 8000);
}

}  // namespace
}  // namespace ambrelis::core
