// Real downloaded catalogues: every set parses with its checksums verified and propagates with
// WGS-84 at its epoch and a day later.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/propagator.hpp"
#include "test_files.hpp"

namespace ambrelis::sgp4 {
namespace {

// Totals of the sets that were both parsed and initialised. A set refused at either step raises a
// test failure and is left out of both counts, while one that fails later, in propagation, stays
// counted.
struct CatalogueSummary {
    int sets = 0;
    int deep_space = 0;
};

// Three-line sets, as the catalogue download serves them.
CatalogueSummary check_catalogue(const std::string& file_name) {
    std::vector<std::string> lines;
    for (const std::string& line : testing::read_lines(file_name)) {
        // Blank lines are dropped first, so that a remainder in the division by three below means
        // a name or element line too many or too few; the 157 sets of visual.tle take 471 lines.
        if (!testing::trim(line).empty()) lines.push_back(line);
    }
    EXPECT_EQ(lines.size() % 3, 0u);
    CatalogueSummary summary;
    for (const testing::ThreeLineSet& set : testing::read_three_line_sets(file_name)) {
        const std::string& name = set.name;
        const auto parsed = parse_element_set(name, set.line1, set.line2);
        if (const auto* error = std::get_if<ParseError>(&parsed)) {
            // Failures are recorded without stopping the loop, so that one run names every refused
            // set.
            ADD_FAILURE() << name << ": " << error->message;
            continue;
        }
        const ElementSet& elements = std::get<ElementSet>(parsed);
        EXPECT_EQ(elements.name, name);
        const auto initialised = Propagator::init(elements, GravityModel::wgs84());
        if (const auto* error = std::get_if<Error>(&initialised)) {
            ADD_FAILURE() << name << ": " << error->message();
            continue;
        }
        const Propagator& propagator = std::get<Propagator>(initialised);
        ++summary.sets;
        if (propagator.deep_space()) ++summary.deep_space;
        for (const double t_min : {0.0, 1440.0}) {
            const auto state = propagator.propagate(t_min);
            if (const auto* error = std::get_if<Error>(&state)) {
                ADD_FAILURE() << name << " at " << t_min << " min: " << error->message();
                continue;
            }
            const auto& r = std::get<StateVector>(state).position_km;
            // Distance from the Earth's centre, not height, so the lower bound below is the
            // equatorial radius of WGS-84 in km.
            const double radius_km = std::hypot(r[0], r[1], r[2]);
            // Above the surface and inside the Moon's distance.
            EXPECT_GT(radius_km, 6378.137) << name;
            EXPECT_LT(radius_km, 400000.0) << name;
        }
    }
    return summary;
}

TEST(CatalogueFiles, VisualGroupParsesAndPropagates) {
    const CatalogueSummary summary = check_catalogue("visual.tle");
    EXPECT_EQ(summary.sets, 157);
}

TEST(CatalogueFiles, ActiveGroupParsesAndPropagates) {
    const CatalogueSummary summary = check_catalogue("active.tle");
    EXPECT_EQ(summary.sets, 16069);
    // The other 15270 sets are near-earth, so a change in how orbits are classified shows here
    // even when every state stays within the bounds.
    EXPECT_EQ(summary.deep_space, 799);
}

}  // namespace
}  // namespace ambrelis::sgp4
