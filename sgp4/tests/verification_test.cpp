// The published verification run: every element set of SGP4-VER.TLE propagated with WGS-72 in
// the improved mode must reproduce tcppver.out, and fail where the reference run stops early.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/propagator.hpp"
#include "test_files.hpp"

namespace ambrelis::sgp4 {
namespace {

using testing::read_lines;
using testing::VerificationCase;

// Pairs each verification case with the block at the same position in the reference output and
// checks the propagator against it. read_reference() turns the output into one block per header
// line, each holding time, position and velocity rows. For each pair the test parses the element
// set, initialises a propagator, compares the states going forward, then repeats the same instants
// backward. Last it looks at where the rows end: either at the case's stop time, or one step
// before the error that expected_failure() names. Pairing is by index, so both files must list the
// sets in the same order.
struct ReferenceRow {
    double t_min;
    std::array<double, 3> r_km;
    std::array<double, 3> v_km_s;
};

struct ReferenceBlock {
    int catalog_number;
    std::vector<ReferenceRow> rows;
};

// A line containing "xx" opens a block, and the numeric lines below it belong to that block until
// the next such line. std::stoi reads the leading number and ignores what follows it.
std::vector<ReferenceBlock> read_reference() {
    std::vector<ReferenceBlock> blocks;
    for (const std::string& line : read_lines("tcppver.out")) {
        if (line.find("xx") != std::string::npos) {
            blocks.push_back(ReferenceBlock{std::stoi(line), {}});
            continue;
        }
        std::istringstream in(line);
        ReferenceRow row{};
        // Only the first seven numbers are read, so further columns on a line are ignored. A line
        // with fewer than seven fails the extraction and is dropped without a message; the row
        // total at the end of the test would show the loss.
        if (in >> row.t_min >> row.r_km[0] >> row.r_km[1] >> row.r_km[2] >> row.v_km_s[0] >> row.v_km_s[1] >>
            row.v_km_s[2]) {
            blocks.back().rows.push_back(row);
        }
    }
    return blocks;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Where the reference run stops before its stop time, the next step fails with this error.
// The second 20413 block (starting at 1,844,000 min) is keyed by its start time.
std::optional<ErrorCode> expected_failure(int catalog_number, double start_min) {
    static const std::map<int, ErrorCode> failures{
        {22312, ErrorCode::mean_eccentricity}, {28350, ErrorCode::mean_eccentricity},
        {33333, ErrorCode::semi_latus_rectum}, {28872, ErrorCode::decayed},
        {29141, ErrorCode::decayed},
    };
    // Tested before the table because the number alone is ambiguous here: the other 20413 block
    // has no entry below and so must run to its stop time.
    if (catalog_number == 20413 && start_min > 1.0e6) return ErrorCode::decayed;
    const auto it = failures.find(catalog_number);
    if (it == failures.end()) return std::nullopt;
    return it->second;
}

TEST(Verification, ReproducesTheReferenceRunWithWgs72) {
    const std::vector<VerificationCase> cases = testing::read_verification_cases();
    const std::vector<ReferenceBlock> blocks = read_reference();
    ASSERT_EQ(cases.size(), 33u);
    // Equal sizes make blocks[i] valid for each case index in the loop.
    ASSERT_EQ(blocks.size(), cases.size());

    double max_dr_km = 0;
    double max_dv_km_s = 0;
    int rows_compared = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const VerificationCase& c = cases[i];
        const ReferenceBlock& block = blocks[i];
        SCOPED_TRACE("catalogue number " + std::to_string(block.catalog_number));
        // The synthetic error cases 33333-33335 carry wrong checksums on purpose.
        const bool synthetic = block.catalog_number >= 33333 && block.catalog_number <= 33335;
        // The optional name line is left out; the two element lines are enough.
        const auto parsed = parse_element_set(std::nullopt, c.line1, c.line2,
                                              synthetic ? ChecksumPolicy::ignore : ChecksumPolicy::verify);
        // The streamed message is evaluated only when the assertion fails, so std::get<ParseError>
        // is not reached after a successful parse. The same holds for the other variant checks
        // below.
        ASSERT_TRUE(std::holds_alternative<ElementSet>(parsed)) << std::get<ParseError>(parsed).message;
        const ElementSet& elements = std::get<ElementSet>(parsed);
        ASSERT_EQ(elements.catalog_number, block.catalog_number);
        // front() here and back() after the comparisons need at least one row.
        ASSERT_FALSE(block.rows.empty());
        ASSERT_EQ(block.rows.front().t_min, 0.0);

        const auto initialised = Propagator::init(elements, GravityModel::wgs72());
        if (block.catalog_number == 33334) {
            // The reference run prints a row at minute 0, but the model itself refuses this set there.
            ASSERT_TRUE(std::holds_alternative<Error>(initialised));
            // The set is finished after this check, so its printed row does not enter the row
            // total.
            EXPECT_EQ(std::get<Error>(initialised).code, ErrorCode::perturbed_eccentricity);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Propagator>(initialised)) << std::get<Error>(initialised).message();
        const Propagator& propagator = std::get<Propagator>(initialised);

        // Kept parallel to block.rows: forward[k] is the state at the time of row k, which the
        // backward pass relies on.
        std::vector<StateVector> forward;
        for (const ReferenceRow& row : block.rows) {
            const auto state = propagator.propagate(row.t_min);
            ASSERT_TRUE(std::holds_alternative<StateVector>(state))
                << "t = " << row.t_min << ": " << std::get<Error>(state).message();
            const StateVector& sv = std::get<StateVector>(state);
            forward.push_back(sv);
            const double dr = distance(sv.position_km, row.r_km);
            const double dv = distance(sv.velocity_km_s, row.v_km_s);
            // The limits are 1 mm in position and 1 micrometre per second in velocity.
            EXPECT_LT(dr, 1e-6) << "t = " << row.t_min;
            EXPECT_LT(dv, 1e-9) << "t = " << row.t_min;
            max_dr_km = std::max(max_dr_km, dr);
            max_dv_km_s = std::max(max_dv_km_s, dv);
            ++rows_compared;
        }

        // No state carries over between calls: the same instants in reverse order give identical results
        // (this matters for the resonance integration of deep-space orbits).
        for (std::size_t k = block.rows.size(); k-- > 0;) {
            const auto state = propagator.propagate(block.rows[k].t_min);
            ASSERT_TRUE(std::holds_alternative<StateVector>(state));
            // Exact equality, with no tolerance: a repeated call must give the same doubles, not
            // merely close ones.
            EXPECT_EQ(std::get<StateVector>(state).position_km, forward[k].position_km);
            EXPECT_EQ(std::get<StateVector>(state).velocity_km_s, forward[k].velocity_km_s);
        }

        const double last_t = block.rows.back().t_min;
        if (const auto failure = expected_failure(block.catalog_number, c.start_min)) {
            const double next_t = last_t + c.step_min;
            // Shows that the run really stopped early: the failing step still lies within the
            // requested span.
            ASSERT_LE(next_t, c.stop_min);
            const auto state = propagator.propagate(next_t);
            ASSERT_TRUE(std::holds_alternative<Error>(state)) << "t = " << next_t;
            EXPECT_EQ(std::get<Error>(state).code, *failure) << std::get<Error>(state).message();
        } else {
            EXPECT_NEAR(last_t, c.stop_min, 1e-6);
        }
    }
    // Guards against a run that passes by comparing too little, for example if the reader skipped
    // rows.
    EXPECT_EQ(rows_compared, 666);
    std::cout << "verification: " << rows_compared << " rows, max |dr| = " << max_dr_km
              << " km, max |dv| = " << max_dv_km_s << " km/s\n";
}

}  // namespace
}  // namespace ambrelis::sgp4
