// Propagator behaviour beyond the verification run: the product's gravity constants and the
// refusal of element sets the model cannot start from.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/propagator.hpp"

namespace ambrelis::sgp4 {
namespace {

// ISS (ZARYA) from the visual group.
ElementSet iss() {
    const auto parsed =
        parse_element_set("ISS (ZARYA)", "1 25544U 98067A   26234.50053383  .00009133  00000+0  17025-3 0  9997",
                          "2 25544  51.6331 331.8814 0007668  72.6488 287.5339 15.49570248582031");
    // If the lines were refused, std::get would throw and the calling test would fail here instead
    // of running on a default set.
    return std::get<ElementSet>(parsed);
}

TEST(Propagator, Wgs84HasTheProductConstants) {
    const GravityModel g = GravityModel::wgs84();
    EXPECT_EQ(g.radius_km, 6378.137);
    EXPECT_EQ(g.mu_km3_s2, 398600.5);
    // This one follows from the two values above: 60 / sqrt(radius^3 / mu), with the 60 turning
    // seconds into minutes. Changing the radius or mu means changing it too.
    EXPECT_EQ(g.xke, 0.07436685316871385);
    EXPECT_EQ(g.j2, 0.00108262998905);
    EXPECT_EQ(g.j3, -0.00000253215306);
    EXPECT_EQ(g.j4, -0.00000161098761);
}

TEST(Propagator, GravityModelChangesThePosition) {
    const ElementSet elements = iss();
    const auto p72 = std::get<Propagator>(Propagator::init(elements, GravityModel::wgs72()));
    const auto p84 = std::get<Propagator>(Propagator::init(elements, GravityModel::wgs84()));
    // Times are minutes from the set's own epoch, so 1440 is one day later.
    const auto r72 = std::get<StateVector>(p72.propagate(1440.0)).position_km;
    const auto r84 = std::get<StateVector>(p84.propagate(1440.0)).position_km;
    const double dr_km = std::hypot(r72[0] - r84[0], r72[1] - r84[1], r72[2] - r84[2]);
    // Metres to kilometres after a day, not identical and not wildly apart.
    EXPECT_GT(dr_km, 0.001);
    EXPECT_LT(dr_km, 20.0);
}

TEST(Propagator, RefusesMeanMotionThatIsNotPositive) {
    for (const double n : {0.0, -1.0}) {
        ElementSet elements = iss();
        // The field is written directly, after parsing, so that the refusal tested is the one in
        // init. The model raises xke / n to the power 2/3, which has no usable value for zero or a
        // negative n.
        elements.mean_motion_rev_per_day = n;
        const auto initialised = Propagator::init(elements, GravityModel::wgs84());
        ASSERT_TRUE(std::holds_alternative<Error>(initialised)) << n;
        EXPECT_EQ(std::get<Error>(initialised).code, ErrorCode::mean_motion);
    }
}

TEST(Propagator, RefusesAnOrbitThatStartsInsideTheEarth) {
    // 17 rev/day at e = 0.1 puts perigee far below the surface.
    ElementSet elements = iss();
    // At 17 rev/day the semi-major axis is about 1.0017 earth radii, so a circular orbit would
    // just clear the surface. With e = 0.1 the perigee is about 0.90 radii, some 630 km below it.
    elements.mean_motion_rev_per_day = 17.0;
    elements.eccentricity = 0.1;
    const auto initialised = Propagator::init(elements, GravityModel::wgs84());
    ASSERT_TRUE(std::holds_alternative<Error>(initialised));
    EXPECT_EQ(std::get<Error>(initialised).code, ErrorCode::decayed);
}

TEST(Propagator, NonFiniteTimesGiveAnErrorInsteadOfHanging) {
    // GOES 16: geostationary, so the resonance integration runs.
    const auto goes = std::get<ElementSet>(
        parse_element_set("GOES 16", "1 41866U 16071A   26234.60200672 -.00000093  00000+0  00000+0 0  9991",
                          "2 41866   0.4971  84.9997 0001247 103.6337 254.2661  1.00273212 35766"));
    // The two sets take different branches of the model: the first orbits in about 93 minutes, the
    // second in about a day. A loop that steps towards the requested time would never arrive at
    // infinity, and comparisons with NaN are false, so such times need an answer of their own on
    // both branches.
    for (const ElementSet& elements : {iss(), goes}) {
        const auto propagator = std::get<Propagator>(Propagator::init(elements, GravityModel::wgs84()));
        for (const double t : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
            EXPECT_TRUE(std::holds_alternative<Error>(propagator.propagate(t))) << elements.name << " at " << t;
        }
    }
}

TEST(Propagator, EveryErrorHasItsOwnMessage) {
    // The set drops duplicates, so two codes sharing a text would leave fewer than five entries.
    // The codes are listed by hand, and a new one has to be added here together with the count.
    std::set<std::string> messages;
    for (const ErrorCode code : {ErrorCode::mean_eccentricity, ErrorCode::mean_motion,
                                 ErrorCode::perturbed_eccentricity, ErrorCode::semi_latus_rectum, ErrorCode::decayed}) {
        messages.insert(Error{code}.message());
    }
    EXPECT_EQ(messages.size(), 5u);
    EXPECT_NE(std::string(Error{ErrorCode::decayed}.message()).find("decayed"), std::string::npos);
}

}  // namespace
}  // namespace ambrelis::sgp4
