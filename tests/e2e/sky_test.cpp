// The snapshot endpoint through the real server with its wall clock fixed at 2000-01-01T12:00:00Z:
// the bodies at their worked positions, a small star catalogue through the altitude filter, the
// magnitude sort and the star limit, the three paths, and the answer before any snapshot.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/time.hpp"
#include "e2e/sky_e2e_support.hpp"
#include "support/log_line.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Stars in file order. Declinations from +60 up never set for Atlanta (latitude 33.749), from
// -60 down never rise. Two stars share magnitude 1.0 (the larger Hipparcos number first in the
// file), and with a limit of 5 the faintest star above the horizon (hip 13) is cut.
struct TestStar {
    int hip;
    const char* name_json;  // "null", a quoted string, or nullptr for no member
    double ra_deg;
    double dec_deg;
    double mag;
};
constexpr TestStar kStars[] = {
    {11, nullptr, 0.0, -70.0, -3.0},                                            // brightest of all, never up
    {12, "\"Third\"", 10.0, 80.0, 3.0},                                         //
    {40, "null", 100.0, 75.0, 1.0},                                             // tie, first in the file
    {30, "\"Tie B\"", 200.0, 70.0, 1.0},                                        // tie, second in the file
    {50, "\"Brightest\"", 300.0, 65.0, 0.5}, {13, nullptr, 50.0, 85.0, 4.0},    // up, but beyond the limit
    {-7, nullptr, 5.0, 62.0, 2.0},           {14, nullptr, 180.0, -80.0, 0.0},  // never up
};
constexpr int kExpectedHips[] = {50, 40, 30, -7, 12};

std::string star_catalogue_json() {
    std::string json = "[";
    for (const TestStar& star : kStars) {
        if (json.size() > 1) json += ",\n";
        json += "{\"hip\":" + std::to_string(star.hip);
        if (star.name_json) json += std::string(",\"name\":") + star.name_json;
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, ",\"ra_deg\":%.1f,\"dec_deg\":%.1f,\"mag\":%.1f}", star.ra_deg,
                      star.dec_deg, star.mag);
        json += numbers;
    }
    return json + "]";
}

const TestStar& test_star(std::int64_t hip) {
    for (const TestStar& star : kStars) {
        if (star.hip == hip) return star;
    }
    throw std::runtime_error("unknown hip");
}

class SkyAtJ2000 : public SharedServerSuite<SkyAtJ2000> {
public:
    static ServerOptions options() {
        ServerOptions options;
        options.wall_clock = kJ2000WallClock;
        options.server_toml = "max_stars = 5";
        options.files = {{"stars.json", star_catalogue_json()}};
        options.env = {{"AMBRELIS_STAR_CATALOG", "stars.json"}};
        return options;
    }

protected:
    simdjson::dom::element snapshot() {
        body_ = simdjson::padded_string(first_snapshot(server()));
        return parser_.parse(body_).value();
    }

private:
    simdjson::dom::parser parser_;
    simdjson::padded_string body_;
};

TEST_F(SkyAtJ2000, BodiesAboveMinusTwoDegreesAtTheirWorkedPositions) {
    const auto sky = snapshot();
    // Sun, Mercury, Mars, Jupiter and Saturn are below -2 degrees at this instant.
    const auto celestials = sky["celestials"].get_array().value();
    ASSERT_EQ(celestials.size(), 2u);
    EXPECT_EQ(std::string_view(celestials.at(0)["body"]), "Moon");
    EXPECT_NEAR(double(celestials.at(0)["altitude_deg"]), 38.8346, 5e-5);
    EXPECT_NEAR(double(celestials.at(0)["azimuth_deg"]), 145.9881, 5e-5);
    EXPECT_EQ(std::string_view(celestials.at(1)["body"]), "Venus");
    EXPECT_NEAR(double(celestials.at(1)["altitude_deg"]), 23.1482, 5e-5);
    EXPECT_NEAR(double(celestials.at(1)["azimuth_deg"]), 134.4004, 5e-5);

    EXPECT_EQ(std::string_view(sky["timestamp_utc"]), "2000-01-01T12:00:00+00:00");
    EXPECT_EQ(std::uint64_t(sky["tle_count"]), 0u);
    EXPECT_EQ(sky["satellites"].get_array().size(), 0u);
    EXPECT_EQ(simdjson::minify(sky["observer"]),
              R"({"elevation_m":320.0,"latitude_deg":33.749,"longitude_deg":-84.388,"name":"Atlanta, GA"})");
}

TEST_F(SkyAtJ2000, StarsAboveTheHorizonBrightestFirstTiesInFileOrderCutAtTheLimit) {
    const auto stars = snapshot()["stars"].get_array().value();
    ASSERT_EQ(stars.size(), std::size(kExpectedHips));
    const core::Time t{core::kJ2000Jd};
    std::size_t i = 0;
    for (auto star : stars) {
        const std::int64_t hip = star["hip"];
        SCOPED_TRACE(hip);
        EXPECT_EQ(hip, kExpectedHips[i++]);
        const TestStar& expected = test_star(hip);
        EXPECT_EQ(double(star["mag"]), expected.mag);
        if (expected.name_json == nullptr || std::string_view(expected.name_json) == "null") {
            EXPECT_TRUE(star["name"].is_null());  // present, null
        } else {
            EXPECT_EQ("\"" + std::string(std::string_view(star["name"])) + "\"", expected.name_json);
        }
        const core::AltAz position =
            core::equatorial_to_altaz(core::Observer::atlanta(), expected.ra_deg, expected.dec_deg, t);
        EXPECT_EQ(double(star["altitude_deg"]), position.altitude_deg);
        EXPECT_EQ(double(star["azimuth_deg"]), position.azimuth_deg);
    }
}

TEST_F(SkyAtJ2000, ThreePathsAnswerTheSameSortedDocumentAndHeadWithoutABody) {
    const std::string body = first_snapshot(server());
    simdjson::dom::parser parser;
    EXPECT_TRUE(keys_sorted_everywhere(parser.parse(simdjson::padded_string(body)).value()));
    EXPECT_EQ(top_level_keys(body), (std::vector<std::string>{"celestials", "observer", "satellites", "stars",
                                                              "timestamp_utc", "tle_count"}));
    // The clock stands still, so every snapshot has the same text.
    for (const char* path : {"/api/v1/sky", "/api/v1/sky/celestials", "/api/v1/sky/satellites"}) {
        SCOPED_TRACE(path);
        const HttpResponse get = server().get(path);
        EXPECT_EQ(get.status, 200);
        EXPECT_EQ(get.header("content-type"), "application/json");
        EXPECT_EQ(get.body, body);
        const HttpResponse head = server().head(path);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.header("content-length"), std::to_string(body.size()));
        EXPECT_EQ(head.body, "");
    }
    EXPECT_EQ(server().request({"POST", "/api/v1/sky", {}, {}}).status, 405);
}

TEST(SkyBeforeAnySnapshot, EveryPathAnswers503WithNothingAndLogsOneFailurePerAnswer) {
    // A clock before 1970 gives no instant for a snapshot, so none is ever published.
    ServerOptions options;
    options.wall_clock = "-86400";
    ServerProcess server = ServerProcess::start(options);
    ASSERT_TRUE(server.wait_for_log({"WARN", "before 1970"}));
    int answers = 0;
    for (const char* path : {"/api/v1/sky", "/api/v1/sky/celestials", "/api/v1/sky/satellites"}) {
        SCOPED_TRACE(path);
        for (const HttpResponse& response : {server.get(path), server.head(path)}) {
            ++answers;
            EXPECT_EQ(response.status, 503);
            EXPECT_EQ(response.body, "");
            EXPECT_FALSE(response.has_header("content-type"));
        }
    }
    EXPECT_TRUE(server.wait_for_log({"classification=\"Status code: 503 Service Unavailable\""}));
    std::this_thread::sleep_for(milliseconds(200));  // let the last lines reach the log
    const auto failures = server.log_lines_with({"ERROR", "response failed", "Status code: 503"});
    EXPECT_EQ(failures.size(), static_cast<std::size_t>(answers));
    EXPECT_EQ(server.get("/api/v1/health").status, 200);
}

}  // namespace
}  // namespace ambrelis::e2e
