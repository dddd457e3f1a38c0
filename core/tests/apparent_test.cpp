#include "ambrelis/core/apparent.hpp"

#include <erfa.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "ambrelis/core/units.hpp"

namespace ambrelis::core {
namespace {

// Angular distance between two altitude/azimuth pairs, arcseconds.
double separation_arcsec(AltAz a, AltAz b) {
    const double a1 = a.altitude_deg * kDegToRad;
    const double a2 = b.altitude_deg * kDegToRad;
    const double dz = (b.azimuth_deg - a.azimuth_deg) * kDegToRad;
    const double h = std::pow(std::sin((a2 - a1) / 2), 2) + std::cos(a1) * std::cos(a2) * std::pow(std::sin(dz / 2), 2);
    return 2.0 * std::asin(std::sqrt(h)) * kRadToDeg * 3600.0;
}

// astropy 5.2.1's AltAz (built-in ephemeris, UT1 - UTC 0, polar motion 0, relative humidity 0,
// 0.55 um), written by bench/peers/apparent_vs_astropy.py --print-table: each target near the
// highest of the script's random instants, with refraction (1013.25 hPa, 15 C) and without.
struct Reference {
    double jd_utc;
    double latitude_deg;
    double longitude_deg;
    double elevation_m;
    double pressure_hpa;
    const char* target;  // a body's name, or "Sirius" (HIP 32349 at the catalogue's place)
    double altitude_deg;
    double azimuth_deg;
};

constexpr Reference kAstropy[] = {
    {2451800.210192317, 33.749, -84.388, 320.0, 1013.25, "Sun", 59.27457200755978, 164.76966115196535},
    {2475034.5786538445, 33.749, -84.388, 320.0, 1013.25, "Moon", 57.04411892345252, 257.9113767337557},
    {2477725.064036708, 33.749, -84.388, 320.0, 1013.25, "Jupiter", 52.44323761277659, 259.2384392039678},
    {2477725.064036708, 33.749, -84.388, 320.0, 1013.25, "Sirius", 39.45788781297384, 181.67543882738022},
    {2467292.6534513943, -33.8688, 151.2093, 58.0, 1013.25, "Moon", 59.2728376814547, 11.244806150060368},
    {2449976.79467894, -33.8688, 151.2093, 58.0, 1013.25, "Jupiter", 76.54086537171366, 338.2499357723588},
    {2480982.3180086375, 65.0, -147.72, 136.0, 1013.25, "Sun", 36.239286302327486, 137.3926431547923},
    {2451800.210192317, 65.0, -147.72, 136.0, 1013.25, "Sirius", 8.382104679128256, 178.70643637809823},
    {2451800.210192317, 33.749, -84.388, 320.0, 0.0, "Sun", 59.26512469580629, 164.76966115196535},
    {2475034.5786538445, 33.749, -84.388, 320.0, 0.0, "Moon", 57.03381476477529, 257.9113767337557},
    {2480982.3180086375, 65.0, -147.72, 136.0, 0.0, "Sun", 36.21763717942079, 137.3926431547923},
    {2451800.210192317, 65.0, -147.72, 136.0, 0.0, "Sirius", 8.279884739785118, 178.70643637809823},
};

// The script's worst cases over 1990-2100 are 0.15" (planets) and 0.02" (the Moon); these bounds
// leave room for other compilers' last bits, and are far below what a missing step would cost
// (aberration 20", the Moon's parallax up to a degree, refraction at 45 degrees a minute).
constexpr double kToleranceArcsec = 0.5;

AltAz ours(const Reference& ref) {
    const Observer observer{"test", ref.latitude_deg, ref.longitude_deg, ref.elevation_m};
    const ApparentSettings settings{{ref.pressure_hpa, 15.0}, 0.0};
    const Time t{ref.jd_utc};
    if (std::string(ref.target) == "Sirius") {
        // As the snapshot does it: the context of the minute, then the Earth rotation of the instant.
        const Time minute{std::floor(ref.jd_utc / kOneMinuteDays) * kOneMinuteDays};
        const Astrometry slow = astrometry_at(observer, minute, settings);
        return ObservationFrame(with_earth_rotation(slow, t, 0.0)).observe(star_cirs(slow, 101.2872, -16.7161)).altaz();
    }
    for (Body body : kAllBodies) {
        if (display_name(body) == ref.target) return body_observed_altaz(body, astrometry_at(observer, t, settings), t);
    }
    ADD_FAILURE() << "unknown target " << ref.target;
    return {};
}

TEST(ApparentPositions, AgreeWithAstropy) {
    for (const Reference& ref : kAstropy) {
        SCOPED_TRACE(std::string(ref.target) + " at JD " + std::to_string(ref.jd_utc) + ", " +
                     std::to_string(ref.pressure_hpa) + " hPa");
        EXPECT_LT(separation_arcsec(ours(ref), {ref.altitude_deg, ref.azimuth_deg}), kToleranceArcsec);
    }
}

// The same chain from the Earth's centre: the context's observer moved to the Earth's barycentric
// place (eraEpv00), everything else as it is.
AltAz from_geocentre(Body body, const Observer& observer, Time t, const ApparentSettings& settings) {
    Astrometry context = astrometry_at(observer, t, settings);
    double heliocentric[2][3];
    double barycentric[2][3];
    const double tt = t.jd_utc + 69.184 / kSecondsPerDay;  // TT - UTC from 2017 on
    eraEpv00(tt, 0.0, heliocentric, barycentric);
    for (int i = 0; i < 3; ++i) context.eb[i] = barycentric[0][i];
    return body_observed_altaz(body, context, t);
}

// The Moon seen from the observer's place, not from the Earth's centre: lowered by its parallax,
// about sin(horizontal parallax) cos(altitude) times the observer's distance from the centre in Earth
// radii; the Sun by under 9 arcseconds.
TEST(ApparentPositions, BodiesHaveTheirTopocentricParallax) {
    const ApparentSettings airless{{0.0, 15.0}, 0.0};
    const Observer atlanta{"Atlanta", 33.749, -84.388, 320.0};
    for (const double jd : {2461027.5, 2461040.25, 2461100.8}) {
        SCOPED_TRACE(jd);
        const Time t{jd};
        const AltAz seen = body_observed_altaz(Body::Moon, astrometry_at(atlanta, t, airless), t);
        const AltAz centre = from_geocentre(Body::Moon, atlanta, t, airless);
        double pv[2][3];
        eraMoon98(jd + 69.184 / kSecondsPerDay, 0.0, pv);
        const double distance_km = std::sqrt(pv[0][0] * pv[0][0] + pv[0][1] * pv[0][1] + pv[0][2] * pv[0][2]) * kKmPerAu;
        const double site_km = 6371.6;  // the observer's distance from the centre at 33.7 degrees
        const double expected_deg = std::asin(site_km / distance_km * std::cos(centre.altitude_deg * kDegToRad)) * kRadToDeg;
        EXPECT_GT(centre.altitude_deg - seen.altitude_deg, 0.0);
        // The exact lowering also depends on the azimuth and the ellipsoid: a few per cent.
        EXPECT_NEAR(centre.altitude_deg - seen.altitude_deg, expected_deg, 0.03 * 0.95 + 0.01);

        const AltAz sun = body_observed_altaz(Body::Sun, astrometry_at(atlanta, t, airless), t);
        const double sun_shift_arcsec = separation_arcsec(sun, from_geocentre(Body::Sun, atlanta, t, airless));
        EXPECT_LT(sun_shift_arcsec, 9.0);
    }
}

// ObservationFrame::observe is eraAtioq from the Cartesian direction: the same angles, with and
// without refraction, at every hour angle and declination, the horizon and the refraction model's
// clamp below 3 degrees included.
TEST(ApparentPositions, ObserveMatchesEraAtioq) {
    const Observer site{"site", -33.8688, 151.2093, 58.0};
    for (const double pressure_hpa : {1013.25, 0.0}) {
        const Astrometry context = astrometry_at(site, Time{2461027.3}, {{pressure_hpa, 5.0}, 0.3});
        const ObservationFrame frame(context);
        eraASTROM astrom;
        std::memcpy(&astrom, &context, sizeof astrom);
        for (double ra_deg = 0.0; ra_deg < 360.0; ra_deg += 7.5) {
            for (double dec_deg = -89.0; dec_deg <= 89.0; dec_deg += 4.5) {
                const double ri = ra_deg * kDegToRad;
                const double di = dec_deg * kDegToRad;
                double az = 0.0, zd = 0.0, ha = 0.0, dec = 0.0, ra = 0.0;
                eraAtioq(ri, di, &astrom, &az, &zd, &ha, &dec, &ra);
                const AltAz got =
                    frame.observe({std::cos(di) * std::cos(ri), std::cos(di) * std::sin(ri), std::sin(di)}).altaz();
                EXPECT_NEAR(got.altitude_deg, 90.0 - zd * kRadToDeg, 1e-10) << ra_deg << " " << dec_deg;
                EXPECT_LT(separation_arcsec(got, {90.0 - zd * kRadToDeg, az * kRadToDeg}), 1e-6);
                EXPECT_EQ(frame.observe({std::cos(di) * std::cos(ri), std::cos(di) * std::sin(ri), std::sin(di)})
                              .above_horizon(),
                          zd < kPi / 2);
            }
        }
    }
}

// Refraction of a satellite's altitude: what observe() adds at that altitude, 0 with no air, about a
// minute of arc at 45 degrees in standard air (ERFA's A = 58.3"), never lowering a target.
TEST(ApparentPositions, RefractedAltitude) {
    const Observer site = Observer::atlanta();
    const Astrometry air = astrometry_at(site, Time{2461027.5}, {kStandardAtmosphere, 0.0});
    const Astrometry none = astrometry_at(site, Time{2461027.5}, {{0.0, 15.0}, 0.0});
    EXPECT_NEAR((refracted_altitude_deg(air, 45.0) - 45.0) * 3600.0, 58.0, 1.0);
    EXPECT_NEAR((refracted_altitude_deg(air, 10.0) - 10.0) * 3600.0, 5.2 * 60.0, 10.0);
    for (const double altitude_deg : {-5.0, -0.5, 0.0, 0.5, 2.0, 10.0, 45.0, 89.9}) {
        SCOPED_TRACE(altitude_deg);
        EXPECT_DOUBLE_EQ(refracted_altitude_deg(none, altitude_deg), altitude_deg);
        EXPECT_GT(refracted_altitude_deg(air, altitude_deg), altitude_deg);
        EXPECT_LT(refracted_altitude_deg(air, altitude_deg) - altitude_deg, 0.3);
    }
}

// The apparent satellite counts time from the epoch to its nanosecond; the geometric model from the
// whole second before it. ISS epoch 26234.50053383: 12:00:46.122912 UTC.
TEST(ApparentPositions, SatelliteTimeFromTheFullEpoch) {
    const auto parsed = sgp4::parse_element_set(std::nullopt, "1 25544U 98067A   26234.50053383  .00009133  00000+0  17025-3 0  9997",
                                                "2 25544  51.6331 331.8814 0007668  72.6488 287.5339 15.49570248582031",
                                                sgp4::ChecksumPolicy::verify);
    ASSERT_TRUE(std::holds_alternative<sgp4::ElementSet>(parsed));
    const SatelliteModel iss(std::get<sgp4::ElementSet>(parsed));
    const Time t{iss.epoch_jd() + 0.25};
    const double truncated_minutes = (t.jd_utc - iss.epoch_jd()) * kMinutesPerDay;
    const double fraction_s = (truncated_minutes - minutes_since_exact_epoch(iss, t)) * 60.0;
    EXPECT_NEAR(fraction_s, 0.122912, 2e-5);

    const ObserverFrame frame(Observer::atlanta());
    const auto sighting = sight_satellite_exact_epoch(iss, frame, t);
    ASSERT_TRUE(sighting.has_value());
    const auto geometric = sight_satellite(iss, frame, t);
    ASSERT_TRUE(geometric.has_value());
    // 0.12 s along a 7.66 km/s orbit.
    double moved_km = 0.0;
    for (std::size_t i = 0; i < 3; ++i) moved_km += std::pow(sighting->teme_km[i] - geometric->teme_km[i], 2);
    EXPECT_NEAR(std::sqrt(moved_km), 0.122912 * 7.66, 0.05);
}

}  // namespace
}  // namespace ambrelis::core
