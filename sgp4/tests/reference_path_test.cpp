// The fast propagation against the plain reference path (the model with its library calls): same
// errors at the same instants, and states that differ by rounding only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/propagator.hpp"
#include "test_files.hpp"

namespace ambrelis::sgp4 {
namespace {

double norm(const std::array<double, 3>& a) { return std::hypot(a[0], a[1], a[2]); }

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

struct Agreement {
    int states = 0;
    int identical = 0;
    int errors = 0;
    double worst_position = 0.0;  // |dr| / |r|
    double worst_velocity = 0.0;  // |dv| / |v|
};

void compare_at(const Propagator& propagator, double t_min, const std::string& what, Agreement& agreement) {
    const auto fast = propagator.propagate(t_min);
    const auto reference = propagator.propagate_reference(t_min);
    if (const auto* error = std::get_if<Error>(&reference)) {
        ASSERT_TRUE(std::holds_alternative<Error>(fast)) << what << " at " << t_min;
        EXPECT_EQ(std::get<Error>(fast).code, error->code) << what << " at " << t_min;
        ++agreement.errors;
        return;
    }
    ASSERT_TRUE(std::holds_alternative<StateVector>(fast)) << what << " at " << t_min;
    const StateVector& a = std::get<StateVector>(fast);
    const StateVector& b = std::get<StateVector>(reference);
    ++agreement.states;
    agreement.identical += a.position_km == b.position_km && a.velocity_km_s == b.velocity_km_s;
    agreement.worst_position =
        std::max(agreement.worst_position, distance(a.position_km, b.position_km) / norm(b.position_km));
    agreement.worst_velocity =
        std::max(agreement.worst_velocity, distance(a.velocity_km_s, b.velocity_km_s) / norm(b.velocity_km_s));
}

void report(const char* what, const Agreement& a) {
    std::printf("%s: %d states (%d bit-identical), %d errors, worst |dr|/|r| %.3g, |dv|/|v| %.3g\n", what, a.states,
                a.identical, a.errors, a.worst_position, a.worst_velocity);
}

// The verification sets with WGS-72, over each one's span at a seventh of its step (so instants
// between the published rows too), and a little beyond, where several of them fail.
TEST(ReferencePath, AgreesOnTheVerificationSets) {
    Agreement agreement;
    for (const testing::VerificationCase& c : testing::read_verification_cases()) {
        const auto parsed = parse_element_set(std::nullopt, c.line1, c.line2, ChecksumPolicy::ignore);
        const ElementSet& elements = std::get<ElementSet>(parsed);
        const auto initialised = Propagator::init(elements, GravityModel::wgs72());
        if (std::holds_alternative<Error>(initialised)) continue;  // 33334, refused at epoch
        const Propagator& propagator = std::get<Propagator>(initialised);
        const double step = c.step_min / 7.0;
        for (double t = c.start_min; t <= c.stop_min + 10.0 * c.step_min; t += step) {
            compare_at(propagator, t, std::to_string(elements.catalog_number), agreement);
        }
    }
    report("verification sets", agreement);
    EXPECT_GT(agreement.states, 4000);
    EXPECT_GT(agreement.errors, 0);
    // Roundings only, which the very eccentric sets (20413, 23333) magnify the most: measured 7.8e-14
    // of the radius and 4.0e-14 of the speed; 188 of 7,509 states are bit-identical.
    EXPECT_LT(agreement.worst_position, 2e-13);
    EXPECT_LT(agreement.worst_velocity, 2e-13);
}

// The product's case: the visual group with WGS-84, every 97 minutes from a day before each epoch
// to 14 days after it.
TEST(ReferencePath, AgreesOnTheVisualGroup) {
    Agreement agreement;
    for (const testing::ThreeLineSet& set : testing::read_three_line_sets("visual.tle")) {
        const auto parsed = parse_element_set(set.name, set.line1, set.line2);
        const auto initialised = Propagator::init(std::get<ElementSet>(parsed), GravityModel::wgs84());
        const Propagator& propagator = std::get<Propagator>(initialised);
        for (double t = -1440.0; t <= 14.0 * 1440.0; t += 97.0) compare_at(propagator, t, set.name, agreement);
    }
    report("visual.tle", agreement);
    EXPECT_GT(agreement.states, 30000);
    // Measured 1.4e-15 of the radius (10 nm for a low orbit) and 1.3e-15 of the speed.
    EXPECT_LT(agreement.worst_position, 5e-15);
    EXPECT_LT(agreement.worst_velocity, 5e-15);
}

}  // namespace
}  // namespace ambrelis::sgp4
