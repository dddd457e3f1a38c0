// The apparent sky ([sky] positions = "apparent") through the real server, its wall clock fixed at
// 2000-01-01T12:00:00Z beside a geometric server at the same instant: the Moon lowered by its
// parallax, the stars where the core's star chain puts them, and the documents that say the mode.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/units.hpp"
#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Two stars up over Atlanta at that instant (declination +65 and +80) and one that never rises.
constexpr const char* kStars =
    R"([{"hip":1,"name":"High","ra_deg":300.0,"dec_deg":65.0,"mag":0.5},)"
    R"({"hip":2,"name":null,"ra_deg":10.0,"dec_deg":80.0,"mag":1.5},)"
    R"({"hip":3,"name":null,"ra_deg":180.0,"dec_deg":-80.0,"mag":0.0}])";

ServerOptions options_with(const std::string& sky_toml) {
    ServerOptions options;
    options.wall_clock = kJ2000WallClock;
    options.files = {{"stars.json", kStars}};
    options.env = {{"AMBRELIS_STAR_CATALOG", "stars.json"}};
    if (!sky_toml.empty()) {
        // The [sky] table follows the harness's [tle] table.
        options.tle_toml = "[sky]\n" + sky_toml;
    }
    return options;
}

class ApparentBesideGeometric : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        apparent_ = std::make_unique<ServerProcess>(ServerProcess::start(options_with("positions = \"apparent\"")));
        geometric_ = std::make_unique<ServerProcess>(ServerProcess::start(options_with("")));
    }
    static void TearDownTestSuite() {
        apparent_.reset();
        geometric_.reset();
    }

protected:
    static inline std::unique_ptr<ServerProcess> apparent_;
    static inline std::unique_ptr<ServerProcess> geometric_;
};

simdjson::dom::element body_named(simdjson::dom::element sky, std::string_view name) {
    for (auto body : sky["celestials"].get_array()) {
        if (std::string_view(body["body"]) == name) return body;
    }
    throw std::runtime_error("no " + std::string(name) + " in the snapshot");
}

TEST_F(ApparentBesideGeometric, MoonLoweredByItsParallaxAndPlacedAsTheCoreSeesIt) {
    simdjson::dom::parser apparent_parser;
    simdjson::dom::parser geometric_parser;
    const std::string apparent_text = first_snapshot(*apparent_);
    const std::string geometric_text = first_snapshot(*geometric_);
    const auto apparent = apparent_parser.parse(simdjson::padded_string(apparent_text)).value();
    const auto geometric = geometric_parser.parse(simdjson::padded_string(geometric_text)).value();
    EXPECT_EQ(top_level_keys(apparent_text), top_level_keys(geometric_text));

    const core::Time t{core::kJ2000Jd};
    const core::Observer atlanta = core::Observer::atlanta();
    const core::Astrometry context = core::astrometry_at(atlanta, t, {});
    const core::AltAz moon = core::body_observed_altaz(core::Body::Moon, context, t);
    EXPECT_EQ(double(body_named(apparent, "Moon")["altitude_deg"]), moon.altitude_deg);
    EXPECT_EQ(double(body_named(apparent, "Moon")["azimuth_deg"]), moon.azimuth_deg);
    // At 38.8 degrees the Moon's parallax (57' at the horizon) lowers it by about 0.74 degree,
    // refraction lifts it by 1.2'; the geometric theory itself is good to a few tenths of a degree.
    const double lowered_deg =
        double(body_named(geometric, "Moon")["altitude_deg"]) - double(body_named(apparent, "Moon")["altitude_deg"]);
    EXPECT_GT(lowered_deg, 0.4);
    EXPECT_LT(lowered_deg, 1.1);
    // Venus, a hundred times farther, moves by aberration and refraction only: well under 0.1 degree.
    EXPECT_LT(std::fabs(double(body_named(geometric, "Venus")["altitude_deg"]) -
                        double(body_named(apparent, "Venus")["altitude_deg"])),
              0.1);
}

TEST_F(ApparentBesideGeometric, StarsWhereTheStarChainPutsThem) {
    simdjson::dom::parser parser;
    const std::string text = first_snapshot(*apparent_);
    const auto stars = parser.parse(simdjson::padded_string(text)).value()["stars"].get_array().value();
    ASSERT_EQ(stars.size(), 2u);
    const core::Time t{core::kJ2000Jd};
    // The instant is on a whole minute: the slow context and the Earth rotation are of the same instant.
    const core::Astrometry context = core::astrometry_at(core::Observer::atlanta(), t, {});
    const core::ObservationFrame frame(core::with_earth_rotation(context, t, 0.0));
    const double places[2][2] = {{300.0, 65.0}, {10.0, 80.0}};
    for (std::size_t i = 0; i < 2; ++i) {
        const core::AltAz expected = frame.observe(core::star_cirs(context, places[i][0], places[i][1])).altaz();
        EXPECT_EQ(std::int64_t(stars.at(i)["hip"]), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(double(stars.at(i)["altitude_deg"]), expected.altitude_deg);
        EXPECT_EQ(double(stars.at(i)["azimuth_deg"]), expected.azimuth_deg);
    }
}

TEST_F(ApparentBesideGeometric, StatusAndObserverSayTheMode) {
    const std::string observer = R"({"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0)";
    EXPECT_EQ(apparent_->get("/api/v1/observer").body, observer + R"(,"positions":"apparent"})");
    EXPECT_EQ(geometric_->get("/api/v1/observer").body, observer + "}");
    simdjson::dom::parser parser;
    const std::string apparent_status = apparent_->get("/api/v1/status").body;
    EXPECT_EQ(std::string_view(parser.parse(simdjson::padded_string(apparent_status)).value()["positions"]), "apparent");
    const std::string geometric_status = geometric_->get("/api/v1/status").body;
    EXPECT_EQ(std::string_view(parser.parse(simdjson::padded_string(geometric_status)).value()["positions"]),
              "geometric");
    EXPECT_TRUE(apparent_->wait_for_log({"positions", "mode=\"apparent\""}));
}

// The ISS with its own epoch (12:00:46.123 on 2026-08-22, not a whole second), near the peak of
// a pass over Atlanta at 2026-08-23T08:21:47Z.
LocalHttpServer& iss_source() {
    static LocalHttpServer source(LocalResponse{200, tle_text({visual_set("ISS (ZARYA)")}), {}});
    return source;
}

ServerProcess satellite_server(bool apparent) {
    ServerOptions options;
    options.wall_clock = "1787473307";
    options.tle_url = iss_source().url("/iss.txt");
    if (apparent) options.tle_toml = "[sky]\npositions = \"apparent\"";
    return ServerProcess::start(options);
}

double tenth(double value) { return std::round(value * 10.0) / 10.0; }

TEST(ApparentSatellites, FromTheFullEpochRefractedInTheSatelliteDocument) {
    ServerProcess apparent = satellite_server(true);
    ServerProcess geometric = satellite_server(false);
    ASSERT_TRUE(wait_for_tle_count(apparent, 1));
    ASSERT_TRUE(wait_for_tle_count(geometric, 1));
    const TleSet iss = visual_set("ISS (ZARYA)");
    const core::SatelliteModel model(std::get<sgp4::ElementSet>(sgp4::parse_element_set(iss.name, iss.line1, iss.line2)));
    const core::Time t{core::Time::from_epoch(std::chrono::system_clock::time_point(std::chrono::seconds(1787473307)))};
    const core::Observer atlanta = core::Observer::atlanta();
    const auto exact = core::sight_satellite_exact_epoch(model, core::ObserverFrame(atlanta), t);
    ASSERT_TRUE(exact);
    const core::AltAz unrefracted = exact->topocentric.altaz();
    const double refracted_deg = core::refracted_altitude_deg(core::astrometry_at(atlanta, t, {}), unrefracted.altitude_deg);
    ASSERT_GT(unrefracted.altitude_deg, 10.0);

    simdjson::dom::parser parser;
    const std::string apparent_text = apparent.get("/api/v1/satellites/25544").body;
    const auto doc = parser.parse(simdjson::padded_string(apparent_text)).value();
    EXPECT_EQ(double(doc["altitude_deg"]), tenth(refracted_deg));
    EXPECT_EQ(double(doc["azimuth_deg"]), tenth(unrefracted.azimuth_deg));
    EXPECT_EQ(double(doc["range_km"]), tenth(exact->topocentric.range_km));
    // The geometric document: 0.123 s earlier along the orbit, no refraction; a different sky point.
    const std::string geometric_text = geometric.get("/api/v1/satellites/25544").body;
    EXPECT_EQ(top_level_keys(apparent_text), top_level_keys(geometric_text));
    EXPECT_NE(apparent_text, geometric_text);

    // Passes: the same pass in both modes, its rise earlier in apparent mode (refraction lifts the
    // satellite over the horizon sooner), by seconds.
    const std::string apparent_passes = apparent.get("/api/v1/passes/iss?days=1").body;
    const std::string geometric_passes = geometric.get("/api/v1/passes/iss?days=1").body;
    simdjson::dom::parser passes_parser;
    const auto a = parser.parse(simdjson::padded_string(apparent_passes)).value()["passes"].get_array().value();
    const auto g = passes_parser.parse(simdjson::padded_string(geometric_passes)).value()["passes"].get_array().value();
    ASSERT_GT(a.size(), 0u);
    ASSERT_EQ(a.size(), g.size());
    EXPECT_EQ(top_level_keys(apparent_passes), top_level_keys(geometric_passes));
    // The first pass is under way at the clock's instant; compare the second's rise.
    ASSERT_GT(a.size(), 1u);
    const std::string apparent_rise(std::string_view(a.at(1)["rise_utc"]));
    const std::string geometric_rise(std::string_view(g.at(1)["rise_utc"]));
    EXPECT_LT(apparent_rise, geometric_rise);
}

}  // namespace
}  // namespace ambrelis::e2e
