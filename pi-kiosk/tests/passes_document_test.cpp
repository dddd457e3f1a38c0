// The passes endpoint's documents: compass points, rounding and the JSON text.
#include "api/passes_document.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ambrelis/core/units.hpp"

namespace ambrelis::kiosk::api {
namespace {

TEST(CompassPoint, EightSectorsWithLimitsOnWholeDegrees) {
    struct Case {
        double azimuth_deg;
        std::string_view point;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Sectors change on the whole degree after the exact half, so 22.9 is still N and 23 is NE.
    // Angles outside one turn are wrapped: 383 and -337 both mean 23. For -1e-20, adding 360
    // rounds to exactly 360, which must still give N. Values that are not finite give N too.
    const Case cases[] = {
        {0.0, "N"},     {22.9, "N"},    {23.0, "NE"},  {67.99, "NE"}, {68.0, "E"},    {112.9, "E"},
        {113.0, "SE"},  {157.9, "SE"},  {158.0, "S"},  {202.9, "S"},  {203.0, "SW"},  {247.9, "SW"},
        {248.0, "W"},   {292.9, "W"},   {293.0, "NW"}, {337.0, "NW"}, {337.99, "NW"}, {338.0, "N"},
        {359.0, "N"},   {359.999, "N"}, {360.0, "N"},  {720.0, "N"},  {383.0, "NE"},  {-30.0, "NW"},
        {-337.0, "NE"}, {-1e-20, "N"},  {nan, "N"},    {inf, "N"},    {-inf, "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.azimuth_deg);
        EXPECT_EQ(compass_point(c.azimuth_deg), c.point);
    }
}

TEST(PassRounding, HalvesAwayFromZero) {
    struct Case {
        double value;
        double duration_s;
        double peak_alt_deg;
    };
    // Each value goes through both roundings, to whole seconds and to tenths of a degree. Rounding
    // halves to even would give 90 for 90.5 and 2.2 for 2.25, where 91 and 2.3 are expected.
    const Case cases[] = {
        {90.5, 91.0, 90.5}, {89.6, 90.0, 89.6}, {89.4, 89.0, 89.4},  {2.25, 2.0, 2.3},
        {2.24, 2.0, 2.2},   {2.35, 2.0, 2.4},   {-2.25, -2.0, -2.3}, {-0.5, -1.0, -0.5},
        {0.04, 0.0, 0.0},   {45.0, 45.0, 45.0}, {0.05, 0.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(round_duration_s(c.value), c.duration_s);
        EXPECT_EQ(round_peak_alt_deg(c.value), c.peak_alt_deg);
    }
}

TEST(PassesDocument, MembersSortedAtBothLevelsWithRoundedNumbers) {
    // Instants a quarter of a second into the second they name (the document truncates).
    const auto at = [](double seconds_after_j2000) { return core::kJ2000Jd + (seconds_after_j2000 + 0.25) / 86400.0; };
    // J2000 is noon on 2000-01-01, so 137 seconds later is 12:02:17, and 46800 seconds, 13 hours,
    // fall on the next day.
    const std::vector<core::Pass> passes{
        {at(137), 300.0, at(437), 44.96, 22.9, at(766), 113.0, 629.5},
        {at(46800), -30.0, at(46980), 10.04, 0.0, at(47160), 359.9, 359.4},
    };
    // The duration comes from the pass's own field, not from its instants: the first pass spans
    // 629 seconds from rise to set, but its 629.5 is written as 630.0.
    EXPECT_EQ(passes_document(14.0, 10.0, "Atlanta, GA", "ISS (ZARYA)", passes),
              R"j({"days":14.0,"min_peak_alt_deg":10.0,"observer":"Atlanta, GA","passes":[)j"
              R"j({"duration_s":630.0,"peak_alt_deg":45.0,"peak_dir":"N","peak_utc":"2000-01-01T12:07:17Z",)j"
              R"j("rise_dir":"NW","rise_utc":"2000-01-01T12:02:17Z","set_dir":"SE","set_utc":"2000-01-01T12:12:46Z"},)j"
              R"j({"duration_s":359.0,"peak_alt_deg":10.0,"peak_dir":"N","peak_utc":"2000-01-02T01:03:00Z",)j"
              R"j("rise_dir":"NW","rise_utc":"2000-01-02T01:00:00Z","set_dir":"N","set_utc":"2000-01-02T01:06:00Z"}],)j"
              R"j("satellite":"ISS (ZARYA)"})j");
    // Days that are not a number become null, and a list without passes stays an empty array.
    EXPECT_EQ(passes_document(std::numeric_limits<double>::quiet_NaN(), 0.0, "Obs \"1\"", "X", {}),
              R"j({"days":null,"min_peak_alt_deg":0.0,"observer":"Obs \"1\"","passes":[],"satellite":"X"})j");
}

TEST(PassesDocument, NotFoundRepeatsTheNameAsSent) {
    EXPECT_EQ(satellite_not_found_document("vanguard"), R"j({"error":"'vanguard' not found"})j");
    // The name is set between single quotes first and the whole message is then escaped as one
    // JSON string, so its double quotes and line feed are escaped while the ü stays.
    EXPECT_EQ(satellite_not_found_document("Zürich \"1\"\n"), "{\"error\":\"'Zürich \\\"1\\\"\\n' not found\"}");
}

}  // namespace
}  // namespace ambrelis::kiosk::api
