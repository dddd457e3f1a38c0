// The satellite endpoints through the real server, with its wall clock standing at
// 2000-01-01T12:00:00Z (or at an instant during a pass) and element sets moved to that epoch: the
// documents against the core, lookup by name and catalogue number, the visible filter, a pass
// under way, and bad input.
#include <simdjson.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/shadow.hpp"
#include "ambrelis/sgp4/element_set.hpp"
#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// ISS and HST at the J2000 epoch, and a later entry whose name also contains "iss".
std::vector<TleSet> catalogue_sets() {
    TleSet object = with_epoch(visual_set("SEASAT 1"));  // catalogue number 10967
    // Only the name is replaced. The element lines keep catalogue number 10967, so "iss" fits two
    // entries by name while each number still picks out one.
    object.name = "ISS OBJECT B";
    return {with_epoch(visual_set("ISS (ZARYA)")), with_epoch(visual_set("HST")), object};
}

// Built on the first call and kept until the program exits, so the suite's server and the one
// started for the pass under way load the same three sets from the same URL.
LocalHttpServer& catalogue_source() {
    static LocalHttpServer source(LocalResponse{200, tle_text(catalogue_sets()), {}});
    return source;
}

// Depends on the ISS being the first of the sets. The model is parsed from the same text that the
// source serves, so expected values and the server's answers start from identical elements. If
// parsing yields the other alternative, std::get throws and the test fails.
core::SatelliteModel iss_model() {
    const TleSet iss = catalogue_sets()[0];
    return core::SatelliteModel(std::get<sgp4::ElementSet>(sgp4::parse_element_set(iss.name, iss.line1, iss.line2)));
}

// The clock text is handed on as it is: one caller gives the J2000 constant, the other a decimal
// count of Unix seconds.
ServerOptions options_at(std::string wall_clock) {
    ServerOptions options;
    options.wall_clock = std::move(wall_clock);
    options.tle_url = catalogue_source().url("/visual.txt");
    return options;
}

// Copies the text out, because a simdjson string view points into the parser's buffers and dies
// with the next parse. A missing field or a value that is not a string throws.
std::string text_of(simdjson::dom::element value) { return std::string(std::string_view(value)); }

// Rounds halves away from zero: 12.34 becomes 123.4, then 123, then 12.3. Dividing a whole number
// by 10 gives the double nearest to that decimal, the same one that parsing "12.3" gives, so the
// tests can compare with == instead of a tolerance.
double tenth(double value) { return std::round(value * 10.0) / 10.0; }

class SatellitesAtJ2000 : public SharedServerSuite<SatellitesAtJ2000> {
public:
    static ServerOptions options() { return options_at(kJ2000WallClock); }

protected:
    // The server may answer before its element sets have arrived, and lookups would then fail. A
    // failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(wait_for_tle_count(server(), catalogue_sets().size())); }
};

TEST_F(SatellitesAtJ2000, WhereTheSatelliteIsNowInTheDocumentsOrder) {
    const HttpResponse response = server().get("/api/v1/satellites/zarya");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "application/json");
    // Comparing whole vectors checks the order of the keys and also catches an added or a missing
    // one.
    EXPECT_EQ(top_level_keys(response.body),
              (std::vector<std::string>{"name", "catalog_number", "epoch_utc", "epoch_age_days", "now_utc",
                                        "altitude_deg", "azimuth_deg", "range_km", "sunlit", "shadow"}));
    simdjson::dom::parser parser;
    // The DOM parser keeps its own copy of the text, so the temporary padded string may go. The
    // element refers to the parser and is valid only until its next parse.
    const simdjson::dom::element doc = parser.parse(simdjson::padded_string(response.body));
    EXPECT_EQ(text_of(doc["name"]), "ISS (ZARYA)");
    EXPECT_EQ(int64_t(doc["catalog_number"]), 25544);
    EXPECT_EQ(text_of(doc["epoch_utc"]), "2000-01-01T12:00:00Z");
    EXPECT_EQ(double(doc["epoch_age_days"]), 0.0);
    EXPECT_EQ(text_of(doc["now_utc"]), "2000-01-01T12:00:00Z");

    const core::Time t{core::kJ2000Jd};
    // Exact equality below works because the server's clock stands still at this same instant; a
    // satellite in low orbit moves several kilometres each second. The options name no observer,
    // so the server's own default has to be Atlanta.
    const auto sighting = core::sight_satellite(iss_model(), core::ObserverFrame(core::Observer::atlanta()), t);
    ASSERT_TRUE(sighting);
    const core::AltAz altaz = sighting->topocentric.altaz();
    EXPECT_EQ(double(doc["altitude_deg"]), tenth(altaz.altitude_deg));
    EXPECT_EQ(double(doc["azimuth_deg"]), tenth(altaz.azimuth_deg));
    EXPECT_EQ(double(doc["range_km"]), tenth(sighting->topocentric.range_km));
    const auto shadow = core::satellite_illumination(sighting->teme_km, t);
    const char* shadow_name = shadow == core::Illumination::Sunlit     ? "sunlit"
                              : shadow == core::Illumination::Penumbra ? "penumbra"
                                                                       : "umbra";
    EXPECT_EQ(text_of(doc["shadow"]), shadow_name);
    // The flag is true in full sunlight only: penumbra counts as not sunlit.
    EXPECT_EQ(bool(doc["sunlit"]), shadow == core::Illumination::Sunlit);
}

TEST_F(SatellitesAtJ2000, ByCatalogueNumberOrFirstNameMatchElseNotFound) {
    struct Case {
        const char* request;
        int status;
        // The satellite's name when the status is 200, otherwise the complete response body.
        const char* name_or_body;
    };
    // The names cover a part of a name, a difference in case and a percent-encoded space. "iss"
    // fits two entries, and the earlier one in the catalogue must win.
    const Case cases[] = {
        {"20580", 200, "HST"},
        {"10967", 200, "ISS OBJECT B"},  // the later "iss" entry, by its number
        {"iss", 200, "ISS (ZARYA)"},
        {"Object%20b", 200, "ISS OBJECT B"},
        {"99999", 404, R"j({"error":"'99999' not found"})j"},
        {"Vanguard", 404, R"j({"error":"'Vanguard' not found"})j"},
    };
    simdjson::dom::parser parser;
    for (const Case& c : cases) {
        // The empty suffix asks for the current position, the other for the passes, so both
        // endpoints must resolve a name alike and give the same 404.
        for (const char* suffix : {"", "/passes?days=1"}) {
            SCOPED_TRACE(std::string(c.request) + suffix);
            const HttpResponse response = server().get(std::string("/api/v1/satellites/") + c.request + suffix);
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.header("content-type"), "application/json");
            if (c.status != 200) {
                EXPECT_EQ(response.body, c.name_or_body);
                continue;
            }
            const auto doc = parser.parse(simdjson::padded_string(response.body));
            // The first character of the suffix picks the key: the terminating zero of "" selects
            // "name", the slash selects "satellite".
            EXPECT_EQ(text_of(doc[*suffix ? "satellite" : "name"]), c.name_or_body);
        }
    }
}

TEST_F(SatellitesAtJ2000, BadQueriesAre400WithAJsonError) {
    struct Case {
        const char* query;
        const char* error;
    };
    const Case cases[] = {
        {"days=abc", "invalid float literal"},
        {"min_alt=", "invalid float literal"},
        {"days=1&days=2", "duplicate field `days`"},
        {"visible=1", "invalid value for `visible`: expected `true` or `false`"},
        {"visible=yes", "invalid value for `visible`: expected `true` or `false`"},
        {"visible=true&visible=false", "duplicate field `visible`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // No satellite is called "nothing", yet the answer must be 400 and not 404: the query is
        // checked before the lookup.
        const HttpResponse response = server().get(std::string("/api/v1/satellites/nothing/passes?") + c.query);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.header("content-type"), "application/json");
        EXPECT_EQ(response.body, std::string(R"j({"error":"Failed to deserialize query string: )j") + c.error + "\"}");
    }
}

TEST_F(SatellitesAtJ2000, PassesAreTheCoreDetailsWithTenSecondTracksAndTheVisibleFilter) {
    // 14 days and a 10 degree minimum peak are what the endpoint must use when the query names
    // neither, as in all three requests below.
    const auto expected =
        core::predict_pass_details(iss_model(), core::Observer::atlanta(), core::Time{core::kJ2000Jd}, 14.0, 10.0);
    std::size_t visible_count = 0;
    for (const auto& pass : expected) visible_count += pass.visible ? 1u : 0u;
    // With no visible pass, or with nothing but visible ones, the filter could be broken and the
    // comparison would still succeed.
    ASSERT_GT(visible_count, 0u);
    ASSERT_LT(visible_count, expected.size());

    simdjson::dom::parser parser;
    for (const char* query : {"", "?visible=false", "?visible=true"}) {
        SCOPED_TRACE(query);
        const bool visible_only = std::string_view(query) == "?visible=true";
        const HttpResponse response = server().get(std::string("/api/v1/satellites/zarya/passes") + query);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(top_level_keys(response.body),
                  (std::vector<std::string>{"satellite", "catalog_number", "observer", "days", "min_peak_alt_deg",
                                            "visible_only", "passes"}));
        const simdjson::dom::element doc = parser.parse(simdjson::padded_string(response.body));
        EXPECT_EQ(double(doc["days"]), 14.0);
        EXPECT_EQ(double(doc["min_peak_alt_deg"]), 10.0);
        EXPECT_EQ(bool(doc["visible_only"]), visible_only);
        const auto passes = doc["passes"].get_array().value();
        // Must stay fatal: the search for the next visible pass below has no end check and relies
        // on the counts being equal.
        ASSERT_EQ(passes.size(), visible_only ? visible_count : expected.size());

        // Walks the expected passes beside the served ones. If only the second and fourth are
        // visible, the filtered answer's first pass is compared with the second and its second
        // with the fourth.
        auto want = expected.begin();
        for (auto pass : passes) {
            if (visible_only) {
                while (!want->visible) ++want;
            }
            SCOPED_TRACE(utc_seconds(want->rise.jd_utc));
            EXPECT_EQ(text_of(pass["rise"]["utc"]), utc_seconds(want->rise.jd_utc));
            EXPECT_EQ(text_of(pass["peak"]["utc"]), utc_seconds(want->peak.jd_utc));
            EXPECT_EQ(text_of(pass["set"]["utc"]), utc_seconds(want->set.jd_utc));
            EXPECT_EQ(double(pass["peak"]["altitude_deg"]), tenth(want->peak.altitude_deg));
            EXPECT_EQ(double(pass["duration_s"]), std::round(want->duration_s));
            EXPECT_FALSE(bool(pass["under_way"]));
            EXPECT_EQ(bool(pass["visible"]), want->visible.has_value());
            // A pass that is not visible still carries the key, with null as its value.
            EXPECT_EQ(pass["visible_from_utc"].is_null(), !want->visible);
            EXPECT_EQ(double(pass["sun_altitude_at_peak_deg"]), tenth(want->sun_altitude_at_peak_deg));

            // Every ten seconds from the rise, then the set.
            const auto track = pass["track"].get_array().value();
            ASSERT_EQ(track.size(), want->track.size());
            // For a pass of 374.6 s the offsets run 0, 10, up to 370, and the 39th and last point
            // is the set at 375, the rounded duration, not 380.
            double expected_offset_s = 0.0;
            std::size_t i = 0;
            for (auto point : track) {
                const bool last = ++i == track.size();
                EXPECT_EQ(double(point["offset_s"]), last ? std::round(want->duration_s) : expected_offset_s);
                expected_offset_s += 10.0;
            }
            ++want;
        }
    }
}

TEST(SatellitePassUnderWay, ReportedWithItsRealRise) {
    // The first pass of the day at J2000, and the server's clock two minutes after its rise.
    const auto passes =
        core::predict_pass_details(iss_model(), core::Observer::atlanta(), core::Time{core::kJ2000Jd}, 1.0, 0.0);
    ASSERT_FALSE(passes.empty());
    const core::PassDetails& pass = passes.front();
    // The clock will stand up to 121 s after the rise, so a pass longer than 180 s is certain to
    // be still under way.
    ASSERT_GT(pass.duration_s, 180.0);
    // Julian date 2440587.5 is the Unix epoch. J2000, 2451545.0, gives 10957.5 days or 946728000
    // s.
    const double rise_unix_s = (pass.rise.jd_utc - 2440587.5) * 86400.0;
    // The server gets whole seconds. Rounding up first keeps the clock at least 120 s past the
    // rise: a rise at 30.25 s gives 31 + 120 = 151, which is 120.75 s after it.
    const long clock_unix_s = std::lround(std::ceil(rise_unix_s)) + 120;
    ServerProcess server = ServerProcess::start(options_at(std::to_string(clock_unix_s)));
    ASSERT_TRUE(wait_for_tle_count(server, catalogue_sets().size()));

    // The server predicts from its clock; the pass it reports under way rose before that clock, at
    // the rise found from the day's start.
    const auto clock = std::chrono::system_clock::time_point(std::chrono::seconds(clock_unix_s));
    const auto from_clock =
        core::predict_pass_details(iss_model(), core::Observer::atlanta(), core::Time::from_epoch(clock), 1.0, 0.0);
    ASSERT_FALSE(from_clock.empty());
    ASSERT_TRUE(from_clock.front().under_way);
    // The two searches start from different instants and may settle on slightly different roots,
    // so one second, expressed in days, is allowed. The response is compared with the prediction
    // from the clock, which starts where the server's does.
    EXPECT_NEAR(from_clock.front().rise.jd_utc, pass.rise.jd_utc, 1.0 / 86400.0);

    const HttpResponse response = server.get("/api/v1/satellites/zarya/passes?days=1&min_alt=0");
    ASSERT_EQ(response.status, 200);
    simdjson::dom::parser parser;
    // Refers into the parser, so the checks on it have to come before the parser reads the next
    // response.
    const simdjson::dom::element first = parser.parse(simdjson::padded_string(response.body))["passes"].at(0);
    EXPECT_TRUE(bool(first["under_way"]));
    EXPECT_EQ(text_of(first["rise"]["utc"]), utc_seconds(from_clock.front().rise.jd_utc));
    EXPECT_EQ(text_of(first["set"]["utc"]), utc_seconds(from_clock.front().set.jd_utc));
    // The track begins at the real rise, about two minutes before the clock, and is not cut off at
    // the present.
    EXPECT_EQ(double(first["track"].at(0)["offset_s"]), 0.0);
    EXPECT_EQ(double(first["track"].at(1)["offset_s"]), 10.0);

    // The position now is above the horizon, on the pass.
    const simdjson::dom::element now =
        parser.parse(simdjson::padded_string(server.get("/api/v1/satellites/25544").body));
    EXPECT_GT(double(now["altitude_deg"]), 0.0);
}

}  // namespace
}  // namespace ambrelis::e2e
