/*
 * Checks the path from a two-line element set to altitude and azimuth over an observer, stage by
 * stage: site coordinates, the turn from TEME to the local sky, the epoch as a Julian date, then
 * the whole propagation. The helpers supply real and published element sets that propagate, are
 * refused at initialisation or decay, and longer routes to the same answers. Reusing one
 * SatelliteModel across instants must give what a model built for a single instant gives. Failures
 * arrive as a SatError inside the result, whose kind separates an unusable set from an instant
 * that cannot be reached.
 */
#include "ambrelis/core/sat.hpp"

#include "../src/satellite_epoch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <string>

namespace ambrelis::core {
namespace {

using namespace std::chrono;

// The long ways round that the model's paths are held to: a propagator initialised anew for every
// instant, and a TEME position turned into altitude and azimuth for a one-off observer.
SatResult propagate_satellite_reinit(const sgp4::ElementSet& elements, const Observer& observer, Time t) {
    // The temporary model lives for this one call, so nothing from an earlier instant can reach
    // the result.
    return propagate_satellite(SatelliteModel(elements), observer, t);
}

AltAz teme_to_altaz(const std::array<double, 3>& teme_km, const Observer& observer, Time t) {
    return teme_to_topocentric(teme_km, ObserverFrame(observer), t).altaz();
}

// Earth-fixed site position in kilometres, read from the frame the placement code itself uses, so
// the worked values below test that frame directly.
std::array<double, 3> observer_ecef_km(const Observer& observer) { return ObserverFrame(observer).site_km; }

// Parses without a name line, which is why later messages identify a set by its catalogue number.
sgp4::ElementSet parse_or_fail(std::string_view line1, std::string_view line2,
                               sgp4::ChecksumPolicy checksums = sgp4::ChecksumPolicy::verify) {
    auto parsed = sgp4::parse_element_set(std::nullopt, line1, line2, checksums);
    if (const auto* error = std::get_if<sgp4::ParseError>(&parsed)) {
        ADD_FAILURE() << "parse failed: " << error->message;
        // The function returns a value, so a fatal gtest assertion cannot be used here. The
        // failure is recorded and the caller goes on with a default element set.
        return {};
    }
    return std::get<sgp4::ElementSet>(parsed);
}

// Real sets: ISS (low orbit), a GPS satellite (12-hour resonance), a geostationary one (24-hour).
sgp4::ElementSet iss() {
    // 15.4957 revolutions a day is a period of about 93 minutes. The eccentricity column has an
    // implied leading decimal point: 0007668 means 0.0007668.
    return parse_or_fail("1 25544U 98067A   26234.50053383  .00009133  00000+0  17025-3 0  9997",
                         "2 25544  51.6331 331.8814 0007668  72.6488 287.5339 15.49570248582031");
}
sgp4::ElementSet navstar() {
    return parse_or_fail("1 24876U 97035A   26234.01431438 -.00000027  00000+0  00000+0 0  9990",
                         "2 24876  56.0308  96.0005 0105233  58.3967 302.7048  2.00564320213274");
}
sgp4::ElementSet intelsat() {
    return parse_or_fail("1 26900U 01039A   26234.47021950 -.00000288  00000+0  00000+0 0  9992",
                         "2 26900   6.2788  70.9476 0004164  81.6441 297.3687  1.00271020 91366");
}
// From the published verification sets: mean motion 0.00001 rev/day, refused at initialisation
// (its line 1 carries a deliberately wrong checksum).
sgp4::ElementSet refused_at_init() {
    return parse_or_fail("1 33334U 78066F   06174.85818871  .00000620  00000-0  10000-3 0  6809",
                         "2 33334  68.4714 236.1303 5602877 123.7484 302.5767  0.00001000 67521",
                         sgp4::ChecksumPolicy::ignore);
}
// Also from the verification sets: decays within a few hundred minutes of its epoch.
sgp4::ElementSet decaying() {
    return parse_or_fail("1 29141U 85108AA  06170.26783845  .99999999  00000-0  13519-0 0   718",
                         "2 29141  82.4288 273.4882 0015848 277.2124  83.9133 15.93343074  6828");
}

constexpr double kJ2000 = 2451545.0;
// In degrees; at a distance of 1000 km this is about 17 m.
constexpr double kDegTol = 1e-3;

TEST(ObserverEcef, MatchesWgs84WorkedValues) {
    const auto atlanta = observer_ecef_km(Observer::atlanta());
    // The expected values are rounded to 0.1 m, and 5e-5 km is half of that last digit.
    EXPECT_NEAR(atlanta[0], 519.1783, 5e-5);
    EXPECT_NEAR(atlanta[1], -5283.5957, 5e-5);
    EXPECT_NEAR(atlanta[2], 3523.5091, 5e-5);

    const auto origin = observer_ecef_km(Observer{"origin", 0.0, 0.0, 0.0});
    // At latitude, longitude and height zero the site lies on the x axis, at the WGS84 equatorial
    // radius.
    EXPECT_DOUBLE_EQ(origin[0], 6378.137);
    EXPECT_DOUBLE_EQ(origin[1], 0.0);
    EXPECT_DOUBLE_EQ(origin[2], 0.0);

    // At the pole the height is along z and equals the polar radius.
    EXPECT_NEAR(observer_ecef_km(Observer{"pole", 90.0, 0.0, 0.0})[2], 6356.7523, 5e-5);
}

TEST(TemeToAltAz, FixedPositionsAroundAtlanta) {
    const Observer atlanta = Observer::atlanta();
    const Time t{kJ2000};

    // The three positions lie 1000 km from the site, straight up, due north and due east. Upward,
    // for instance, z grows from the site's 3523.5091 by 1000 sin(33.75°) = 555.56 to 4079.06; due
    // east, z stays at 3523.5091.
    const AltAz zenith = teme_to_altaz({-5900.4982, -1700.0370, 4079.0648}, atlanta, t);
    EXPECT_NEAR(zenith.altitude_deg, 90.0, kDegTol);

    const AltAz north = teme_to_altaz({-4567.6802, -1316.0287, 4354.9884}, atlanta, t);
    EXPECT_NEAR(north.altitude_deg, 0.0, kDegTol);
    // Azimuth 0 may come out just below 360 as well as just above 0.
    EXPECT_NEAR(std::remainder(north.azimuth_deg, 360.0), 0.0, kDegTol);

    const AltAz east = teme_to_altaz({-4824.6647, -2430.7489, 3523.5091}, atlanta, t);
    EXPECT_NEAR(east.altitude_deg, 0.0, kDegTol);
    EXPECT_NEAR(east.azimuth_deg, 90.0, kDegTol);
}

TEST(EpochJd, DropsTheSubSecondPartTowardZero) {
    // The offsets count from this midnight, which is also the zero that truncation moves toward:
    // -500 ms becomes 0 s and -1500 ms becomes -1 s, while rounding down would give -1 s and -2 s.
    constexpr sys_days y2000{year{2000} / January / 1};
    const struct {
        nanoseconds offset;
        double expected_jd;
    } cases[] = {
        {0ns, 2451544.5},
        {900ms, 2451544.5},
        {-500ms, 2451544.5},
        {-1500ms, 2451544.5 - 1.0 / 86400.0},
        {hours{12} + 1999ms, 2451545.0 + 1.0 / 86400.0},
    };
    for (const auto& c : cases) {
        // Compared exactly, so the function must reach the very same double as the expected
        // expression.
        EXPECT_EQ(epoch_jd_truncated(y2000 + c.offset), c.expected_jd) << c.offset.count() << " ns";
    }
}

TEST(SatelliteModel, CountsMinutesFromTheTruncatedEpoch) {
    // Epoch 2000-01-01T00:00:00.9: the epoch Julian date drops the 0.9 s, so at 2451544.5 the
    // propagator is asked for 0 minutes and one minute later for 1 minute.
    sgp4::ElementSet elements = iss();
    elements.epoch_year = 2000;
    // Day of year starts at 1, so 1.0 is midnight on 1 January and the fraction adds 0.9 s.
    elements.epoch_day_of_year = 1.0 + 0.9 / 86400.0;
    const SatelliteModel model(elements);
    EXPECT_EQ(model.epoch_jd(), 2451544.5);

    const auto& propagator = std::get<sgp4::Propagator>(model.initialised());
    const Observer atlanta = Observer::atlanta();
    for (const double minutes : {0.0, 1.0}) {
        const Time t{2451544.5 + minutes / 1440.0};
        // Asks the propagator directly for whole minutes, bypassing the model's own conversion
        // from Julian date to minutes.
        const auto state = std::get<sgp4::StateVector>(propagator.propagate(minutes));
        const AltAz expected = teme_to_altaz(state.position_km, atlanta, t);
        const AltAz got = std::get<AltAz>(propagate_satellite(model, atlanta, t));
        // Keeping the 0.9 s would shift the ISS by about 7 km along its orbit, far beyond this
        // tolerance. The tolerance still absorbs the rounding of a Julian date, which resolves
        // only about 40 microseconds.
        EXPECT_NEAR(got.altitude_deg, expected.altitude_deg, 1e-4) << minutes;
        EXPECT_NEAR(got.azimuth_deg, expected.azimuth_deg, 1e-4) << minutes;
    }
}

TEST(PropagateSatellite, CachedAndReinitialisedPathsAreBitIdentical) {
    const Observer atlanta = Observer::atlanta();
    for (const auto& elements : {iss(), navstar(), intelsat()}) {
        const SatelliteModel model(elements);
        // One model serves these instants in turn, before, at and after the epoch, so state
        // carried over from an earlier call would show up as a difference from the fresh model.
        for (const double offset_days : {-1.0, 0.0, 0.123456789, 1.0, 7.5}) {
            const Time t{model.epoch_jd() + offset_days};
            const SatResult cached = propagate_satellite(model, atlanta, t);
            const SatResult fresh = propagate_satellite_reinit(elements, atlanta, t);
            ASSERT_TRUE(std::holds_alternative<AltAz>(cached)) << elements.catalog_number << " at " << offset_days;
            ASSERT_TRUE(std::holds_alternative<AltAz>(fresh));
            const AltAz a = std::get<AltAz>(cached);
            const AltAz b = std::get<AltAz>(fresh);
            // Comparing bits also tells 0.0 from -0.0, which == treats as equal. Two identical
            // NaNs would pass here but fail the range checks below.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.altitude_deg), std::bit_cast<std::uint64_t>(b.altitude_deg));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.azimuth_deg), std::bit_cast<std::uint64_t>(b.azimuth_deg));
            EXPECT_GE(a.altitude_deg, -90.0);
            EXPECT_LE(a.altitude_deg, 90.0);
            EXPECT_GE(a.azimuth_deg, 0.0);
            EXPECT_LT(a.azimuth_deg, 360.0);
        }
    }
}

// Initialisation fails whatever the instant, so the kind must stay InvalidElements and never turn
// into PropagationFailed. The model can still be built and still gives an epoch.
TEST(PropagateSatellite, RefusedSetIsInvalidAtEveryInstant) {
    const sgp4::ElementSet elements = refused_at_init();
    const SatelliteModel model(elements);
    for (const double offset_days : {-10.0, 0.0, 1.0, 1000.0}) {
        const Time t{model.epoch_jd() + offset_days};
        for (const SatResult& result : {propagate_satellite(model, Observer::atlanta(), t),
                                        propagate_satellite_reinit(elements, Observer::atlanta(), t)}) {
            ASSERT_TRUE(std::holds_alternative<SatError>(result));
            EXPECT_EQ(std::get<SatError>(result).kind, SatErrorKind::InvalidElements);
            EXPECT_FALSE(std::get<SatError>(result).message.empty());
        }
    }
}

TEST(PropagateSatellite, DecayedInstantFailsWhileOthersSucceed) {
    const sgp4::ElementSet elements = decaying();
    const SatelliteModel model(elements);
    const Time at_epoch{model.epoch_jd()};
    // Thirty days is 43200 minutes, well past the few hundred within which this set decays.
    const Time long_after{model.epoch_jd() + 30.0};

    EXPECT_TRUE(std::holds_alternative<AltAz>(propagate_satellite(model, Observer::atlanta(), at_epoch)));
    for (const SatResult& result : {propagate_satellite(model, Observer::atlanta(), long_after),
                                    propagate_satellite_reinit(elements, Observer::atlanta(), long_after)}) {
        ASSERT_TRUE(std::holds_alternative<SatError>(result));
        // The elements themselves are accepted, as the success at the epoch shows, so the error
        // belongs to the instant and not to the set.
        EXPECT_EQ(std::get<SatError>(result).kind, SatErrorKind::PropagationFailed);
        EXPECT_FALSE(std::get<SatError>(result).message.empty());
    }
    // A failure leaves nothing behind: the set still propagates at its epoch afterwards.
    EXPECT_TRUE(std::holds_alternative<AltAz>(propagate_satellite(model, Observer::atlanta(), at_epoch)));
}

}  // namespace
}  // namespace ambrelis::core
