// Propagator::propagate_many against Propagator::propagate, with each machine code this processor
// can run (sgp4/src/batch.hpp): the same error for every failing set, and every state the same bits.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "../src/batch.hpp"
#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/propagator.hpp"
#include "test_files.hpp"

namespace ambrelis::sgp4 {
namespace {

using detail::LaneCode;
using Result = std::variant<StateVector, Error>;

struct Named {
    std::string name;
    Propagator propagator;
};

std::vector<Named> catalogue(const std::string& file_name) {
    std::vector<Named> sets;
    for (const testing::ThreeLineSet& set : testing::read_three_line_sets(file_name)) {
        const auto parsed = parse_element_set(set.name, set.line1, set.line2);
        const auto initialised = Propagator::init(std::get<ElementSet>(parsed), GravityModel::wgs84());
        sets.push_back({set.name, std::get<Propagator>(initialised)});
    }
    return sets;
}

// The published verification sets with WGS-72: the model's odd cases (perigees below 156 and 98 km,
// eccentricities near 0 and 1, decay, eccentricity out of range, large Kepler steps).
std::vector<Named> verification_sets() {
    std::vector<Named> sets;
    for (const testing::VerificationCase& c : testing::read_verification_cases()) {
        const auto parsed = parse_element_set(std::nullopt, c.line1, c.line2, ChecksumPolicy::ignore);
        const auto initialised = Propagator::init(std::get<ElementSet>(parsed), GravityModel::wgs72());
        if (std::holds_alternative<Error>(initialised)) continue;  // refused at epoch
        sets.push_back({std::to_string(std::get<ElementSet>(parsed).catalog_number), std::get<Propagator>(initialised)});
    }
    return sets;
}

bool same_bits(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
    }
    return true;
}

struct Tally {
    int states = 0;
    int errors = 0;
    int deep_space = 0;
};

// Every set at start + k * step minutes, k = 0 .. steps - 1, all at once: the sets one after the
// other for each k, each set shifted by a few seconds more than the one before, so that the lanes
// of a group are at different instants and the near-earth groups fall differently around the
// deep-space sets at each k.
void check(LaneCode code, const std::vector<Named>& sets, double start, double step, int steps, Tally& tally) {
    std::vector<const Propagator*> propagators;
    std::vector<double> minutes;
    for (int k = 0; k < steps; ++k) {
        for (std::size_t i = 0; i < sets.size(); ++i) {
            propagators.push_back(&sets[i].propagator);
            minutes.push_back(start + k * step + 0.07 * static_cast<double>(i % 13));
        }
    }
    std::vector<Result> results(propagators.size());
    detail::propagate_many_with(code, propagators, minutes, results);
    for (std::size_t j = 0; j < propagators.size(); ++j) {
        const std::string& name = sets[j % sets.size()].name;
        const Result expected = propagators[j]->propagate(minutes[j]);
        if (const auto* error = std::get_if<Error>(&expected)) {
            ASSERT_TRUE(std::holds_alternative<Error>(results[j])) << name << " at " << minutes[j];
            EXPECT_EQ(std::get<Error>(results[j]).code, error->code) << name << " at " << minutes[j];
            ++tally.errors;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<StateVector>(results[j])) << name << " at " << minutes[j];
        const StateVector& want = std::get<StateVector>(expected);
        const StateVector& got = std::get<StateVector>(results[j]);
        EXPECT_TRUE(same_bits(got.position_km, want.position_km)) << name << " at " << minutes[j];
        EXPECT_TRUE(same_bits(got.velocity_km_s, want.velocity_km_s)) << name << " at " << minutes[j];
        ++tally.states;
        tally.deep_space += propagators[j]->deep_space();
    }
}

TEST(PropagateMany, GivesPropagatesStatesAndErrors) {
    const std::vector<Named> active = catalogue("active.tle");
    const std::vector<Named> visual = catalogue("visual.tle");
    const std::vector<Named> verification = verification_sets();
    ASSERT_EQ(active.size(), 16069u);
    ASSERT_EQ(visual.size(), 157u);
    const struct {
        const char* what;
        const std::vector<Named>& sets;
        double start, step;
        int steps;
        bool deep_space;  // among the sets
        bool some_fail;
    } cases[] = {
        {"active.tle, a day around the epochs", active, -1440.0, 719.0, 5, true, false},
        {"active.tle, a year on", active, 525960.0, 1.0, 1, true, true},
        {"visual.tle, two weeks", visual, -1440.0, 97.0, 230, false, false},
        {"verification sets, three days either side", verification, -4320.0, 60.0, 145, true, true},
        {"verification sets, ten years on", verification, 5259600.0, 1440.0, 3, true, true},
    };
    for (const LaneCode code : {LaneCode::baseline, LaneCode::avx2}) {
        if (!detail::lane_code_available(code)) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", lane code " << static_cast<int>(code));
            Tally tally;
            check(code, c.sets, c.start, c.step, c.steps, tally);
            EXPECT_GT(tally.states, 0);
            if (c.deep_space) {
                EXPECT_GT(tally.deep_space, 0);
            }
            if (c.some_fail) {
                EXPECT_GT(tally.errors, 0);
            }
        }
    }
}

}  // namespace
}  // namespace ambrelis::sgp4
