// The passes endpoint through the real server, with its wall clock at 2000-01-01T12:00:00Z and
// element sets moved to that epoch, served by a local source: the query rules, name matching,
// the not-found answer, the passes themselves against the core's prediction, and bad input.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/sgp4/element_set.hpp"
#include "e2e/sky_e2e_support.hpp"
#include "support/local_http_server.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// The catalogue: two names containing "iss", in this order, and a Greek name.
std::vector<TleSet> catalogue_sets() {
    // Moving the epochs to the test's clock keeps the predictions close to the time the elements
    // describe.
    const TleSet iss = with_epoch(visual_set("ISS (ZARYA)"));
    TleSet hst = with_epoch(visual_set("HST"));
    TleSet object = with_epoch(visual_set("SEASAT 1"));
    // Only the name changes; the orbit stays that of SEASAT 1.
    object.name = "ISS OBJECT B";
    TleSet greek = with_epoch(visual_set("OAO 2"));
    greek.name = "\u039A\u039F\u03A3\u039C\u039F\u03A3 2251";
    // Order is part of the tests: "iss" must find the first entry, and the prediction test takes
    // index 0 as the ISS.
    return {iss, hst, object, greek};
}

LocalHttpServer& catalogue_source() {
    // Started at first use and kept until the program ends, so the shared server and the one with
    // the early clock can both download from it.
    static LocalHttpServer source(LocalResponse{200, tle_text(catalogue_sets()), {}});
    return source;
}

constexpr const char* kPassesPrefix = "/api/v1/passes/";

// Gives the tests below one server through server(), set up by options() with the frozen clock and
// the local source.
class PassesAtJ2000 : public SharedServerSuite<PassesAtJ2000> {
public:
    static ServerOptions options() {
        ServerOptions options;
        options.wall_clock = kJ2000WallClock;
        options.tle_url = catalogue_source().url("/visual.txt");
        return options;
    }

protected:
    // Until the catalogue is in, any name gets 404, so a test must not start earlier. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(wait_for_tle_count(server(), catalogue_sets().size())); }
};

TEST_F(PassesAtJ2000, QueryBoundsAndItsRefusals) {
    struct Case {
        const char* query;
        int status;
        // For a 200 this is the beginning of the body; for a 400 it is the whole body.
        const char* body_start;
    };
    // Values out of range are pulled in, not refused: days to 1 to 30, so 0.5 becomes 1.0 and inf
    // 30.0, and min_alt to at least 0. Keys are case-sensitive and unknown ones ignored, so
    // "Days=3" leaves 14.0. NaN days give null and no passes, while a NaN min_alt becomes 0. In
    // "1+" the plus stands for a space, which makes the number invalid.
    const Case cases[] = {
        {"", 200, R"j({"days":14.0,"min_peak_alt_deg":10.0,"observer":"Atlanta, GA","passes":[)j"},
        {"?foo=1&Days=3", 200, R"j({"days":14.0,"min_peak_alt_deg":10.0,)j"},
        {"?days=0.5", 200, R"j({"days":1.0,"min_peak_alt_deg":10.0,)j"},
        {"?days=100", 200, R"j({"days":30.0,)j"},
        {"?days=inf", 200, R"j({"days":30.0,)j"},
        {"?days=2.5&min_alt=45", 200, R"j({"days":2.5,"min_peak_alt_deg":45.0,)j"},
        {"?min_alt=-5", 200, R"j({"days":14.0,"min_peak_alt_deg":0.0,)j"},
        {"?min_alt=NaN", 200, R"j({"days":14.0,"min_peak_alt_deg":0.0,)j"},
        {"?days=NaN", 200,
         R"j({"days":null,"min_peak_alt_deg":10.0,"observer":"Atlanta, GA","passes":[],"satellite":"ISS (ZARYA)"})j"},
        {"?days=abc", 400, "Failed to deserialize query string: invalid float literal"},
        {"?days=", 400, "Failed to deserialize query string: invalid float literal"},
        {"?min_alt=1+", 400, "Failed to deserialize query string: invalid float literal"},
        {"?days=1&days=2", 400, "Failed to deserialize query string: duplicate field `days`"},
        {"?min_alt=1&min_alt=1", 400, "Failed to deserialize query string: duplicate field `min_alt`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const HttpResponse response = server().get(std::string(kPassesPrefix) + "iss" + c.query);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-type"), c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
        EXPECT_EQ(response.body.rfind(c.body_start, 0), 0u) << response.body;
        if (c.status == 400) {
            EXPECT_EQ(response.body, c.body_start);
        }
    }
}

TEST_F(PassesAtJ2000, FirstEntryWhoseNameContainsTheRequestLetterCaseIgnored) {
    struct Case {
        const char* segment;
        const char* satellite;
    };
    // The Greek request is in lower case and ends in the final sigma, while the name has the same
    // capital for both sigmas. Changing ASCII letters alone would not find it.
    const Case cases[] = {
        {"iss", "ISS (ZARYA)"},
        {"ISS", "ISS (ZARYA)"},
        {"zarya", "ISS (ZARYA)"},
        {"Iss%20(Zarya)", "ISS (ZARYA)"},
        {"object", "ISS OBJECT B"},  // the later "iss" entry, found by what only it contains
        {"hSt", "HST"},
        {"%CE%BA%CE%BF%CF%83%CE%BC%CE%BF%CF%82", "\u039A\u039F\u03A3\u039C\u039F\u03A3 2251"},  // "κοσμος"
    };
    // Reused for each answer: the next parse overwrites the previous document, so the name is
    // compared before the loop goes on.
    simdjson::dom::parser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        const HttpResponse response = server().get(std::string(kPassesPrefix) + c.segment + "?days=1");
        ASSERT_EQ(response.status, 200);
        const simdjson::padded_string body(response.body);
        EXPECT_EQ(std::string_view(parser.parse(body)["satellite"]), c.satellite);
    }
}

TEST_F(PassesAtJ2000, NotFoundRepeatsTheNameAsSentPercentDecoded) {
    struct Case {
        const char* segment;
        const char* body;
    };
    // The name comes back with its own capitals and a trailing space kept. "a%2Fb" stays one
    // segment, so the path is split before it is decoded. A lone "%" is kept as it is, and control
    // characters and quotes are escaped for JSON.
    const Case cases[] = {
        {"VanGuard", R"j({"error":"'VanGuard' not found"})j"},
        {"Vanguard%20%C3%84", "{\"error\":\"'Vanguard \u00C4' not found\"}"},
        {"zarya%20", R"j({"error":"'zarya ' not found"})j"},
        {"a%2Fb", R"j({"error":"'a/b' not found"})j"},
        {"%00", R"j({"error":"'\u0000' not found"})j"},
        {"say%22hi%22%0A", R"j({"error":"'say\"hi\"\n' not found"})j"},
        {"%", R"j({"error":"'%' not found"})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        const HttpResponse response = server().get(std::string(kPassesPrefix) + c.segment);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.header("content-type"), "application/json");
        EXPECT_EQ(response.body, c.body);
    }
}

// The eight compass points by whole degrees, written out as sector limits.
std::string compass(double azimuth_deg) {
    // fmod keeps the sign of its argument, so -10 stays -10 and the next line turns it into 350,
    // which is "N".
    double reduced = std::fmod(azimuth_deg, 360.0);
    if (reduced < 0) reduced += 360.0;
    // Converting NaN to int is undefined, so it is mapped to 0 and reads as north. The cast cuts
    // off the fraction: 22.9 gives 22 and "N", while 23.0 gives "NE".
    const int degrees = std::isnan(reduced) ? 0 : static_cast<int>(reduced);
    const struct {
        int last_degree;
        const char* point;
    } sectors[] = {{22, "N"}, {67, "NE"}, {112, "E"}, {157, "SE"}, {202, "S"}, {247, "SW"}, {292, "W"}, {337, "NW"}};
    for (const auto& sector : sectors) {
        if (degrees <= sector.last_degree) return sector.point;
    }
    // Reached from 338 degrees up, the part of the north sector that lies below 360.
    return "N";
}

TEST_F(PassesAtJ2000, PassesAreTheCorePredictionFromTheServerClockWrittenByTheRules) {
    // Index 0 is the set that the request for "zarya" finds, so both sides work from the same
    // elements.
    const TleSet iss = catalogue_sets()[0];
    // std::get throws if the parser returned something other than an element set, which ends the
    // test here.
    const core::SatelliteModel satellite(
        std::get<sgp4::ElementSet>(sgp4::parse_element_set(iss.name, iss.line1, iss.line2)));
    // The first row sends no query, so it also pins the defaults of 14 days and 10 degrees.
    for (const auto& [query, days, min_alt] : {std::tuple{"", 14.0, 10.0}, std::tuple{"?days=3&min_alt=0", 3.0, 0.0}}) {
        SCOPED_TRACE(query);
        // kJ2000Jd is the instant of the server's frozen wall clock; any other start would shift
        // the search window and could change the list of passes.
        const auto expected =
            core::predict_passes(satellite, core::Observer::atlanta(), core::Time{core::kJ2000Jd}, days, min_alt);
        // Two empty lists would be equal and the loop below would check nothing.
        ASSERT_FALSE(expected.empty());

        const HttpResponse response = server().get(std::string(kPassesPrefix) + "zarya" + query);
        ASSERT_EQ(response.status, 200);
        simdjson::dom::parser parser;
        const simdjson::padded_string body(response.body);
        const auto passes = parser.parse(body)["passes"].get_array().value();
        // Guards the indexing of expected in the loop, which walks both lists in step.
        ASSERT_EQ(passes.size(), expected.size());
        std::size_t i = 0;
        for (auto pass : passes) {
            const core::Pass& want = expected[i++];
            SCOPED_TRACE(utc_seconds(want.rise_jd_utc));
            EXPECT_EQ(std::string_view(pass["rise_utc"]), utc_seconds(want.rise_jd_utc));
            EXPECT_EQ(std::string_view(pass["peak_utc"]), utc_seconds(want.peak_jd_utc));
            EXPECT_EQ(std::string_view(pass["set_utc"]), utc_seconds(want.set_jd_utc));
            EXPECT_EQ(double(pass["duration_s"]), std::round(want.duration_s));
            // Rounded to a tenth of a degree: 45.26 becomes 452.6, then 453, then 45.3. The
            // duration above is rounded to whole seconds.
            EXPECT_EQ(double(pass["peak_alt_deg"]), std::round(want.peak_alt_deg * 10.0) / 10.0);
            // The direction comes from the unrounded azimuth.
            EXPECT_EQ(std::string_view(pass["rise_dir"]), compass(want.rise_az_deg));
            EXPECT_EQ(std::string_view(pass["peak_dir"]), compass(want.peak_az_deg));
            EXPECT_EQ(std::string_view(pass["set_dir"]), compass(want.set_az_deg));
        }
    }
}

TEST_F(PassesAtJ2000, AnyPathOrQueryGetsADefinedAnswer) {
    const std::string long_name(4000, 'x');
    struct Case {
        std::string target;
        int status;
    };
    // The query is split at "&" and "=" before decoding, so "1%26days%3D2" is the single value
    // "1&days=2" and no number. Numbers too large for a double, such as 1e999999 or 3000 nines,
    // are accepted like inf, but hex is not. Empty pairs and a stray "%" as a key are ignored.
    const std::vector<Case> cases = {
        {std::string(kPassesPrefix) + "%FF", 400},  // not UTF-8 once decoded
        {std::string(kPassesPrefix) + "%C3%28", 400},
        {std::string(kPassesPrefix) + "%ED%A0%80", 400},  // a surrogate
        {std::string(kPassesPrefix) + long_name, 404},
        {std::string(kPassesPrefix) + "iss/extra", 404},  // not a route; no static directory
        {kPassesPrefix, 404},
        {std::string(kPassesPrefix) + "iss?days=%ZZ", 400},
        {std::string(kPassesPrefix) + "iss?=&=", 200},
        {std::string(kPassesPrefix) + "iss?days=1e999999", 200},
        {std::string(kPassesPrefix) + "iss?%", 200},
        {std::string(kPassesPrefix) + "iss?&&&", 200},
        {std::string(kPassesPrefix) + "iss?days=%00", 400},
        {std::string(kPassesPrefix) + "iss?days=1%26days%3D2", 400},
        {std::string(kPassesPrefix) + "iss?days=-inf&min_alt=inf", 200},
        {std::string(kPassesPrefix) + "iss?days=" + std::string(3000, '9'), 200},
        {std::string(kPassesPrefix) + "iss?days=0x10", 400},
        {std::string(kPassesPrefix) + "nothing?days=abc", 400},  // the query is read first
    };
    for (const Case& c : cases) {
        // Shortened because some targets are thousands of characters long and would swamp a
        // failure message.
        SCOPED_TRACE(c.target.substr(0, 80));
        EXPECT_EQ(server().get(c.target).status, c.status);
    }
    // A request line far beyond any header limit: refused or dropped, never served or hung.
    try {
        // Either outcome will do: a 4xx answer, or a closed connection that the client reports by
        // throwing.
        const HttpResponse response = server().get(std::string(kPassesPrefix) + std::string(200000, 'y'));
        EXPECT_GE(response.status, 400);
        EXPECT_LT(response.status, 500);
    } catch (const std::exception&) {
        // the server closed the connection
    }
    // The requests above must not have harmed the server, so it has to answer a plain one and a
    // prediction afterwards.
    EXPECT_EQ(server().get("/api/v1/health").status, 200);
    EXPECT_EQ(server().get(std::string(kPassesPrefix) + "iss?days=1").status, 200);
}

TEST(PassesWithoutCatalogue, EveryNameIsNotFoundBeforeTheFirstDownload) {
    ServerProcess server = ServerProcess::start();  // the default source refuses connections
    // Waits until the first download has failed, so the 404s below are given with a catalogue
    // known to be empty.
    ASSERT_TRUE(server.wait_for_log({"TLE fetch failed"}));
    for (const auto& [segment, body] : {std::pair{"iss", R"j({"error":"'iss' not found"})j"},
                                        std::pair{"ISS%20(ZARYA)", R"j({"error":"'ISS (ZARYA)' not found"})j"}}) {
        const HttpResponse response = server.get(std::string(kPassesPrefix) + segment);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, body);
    }
}

TEST(PassesWithClockBefore1970, AMatchAnswers500AndTheServerGoesOn) {
    ServerOptions options;
    // One day before the epoch, 1969-12-31T00:00:00Z.
    options.wall_clock = "-86400";
    options.tle_url = catalogue_source().url("/visual.txt");
    ServerProcess server = ServerProcess::start(options);
    // The catalogue must load even with such a clock; otherwise "iss" would get 404 and the error
    // below would not be reached.
    ASSERT_TRUE(wait_for_tle_count(server, catalogue_sets().size()));
    const HttpResponse response = server.get(std::string(kPassesPrefix) + "iss");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.body, "system clock reads before 1970");
    // No entry matches this name, and the answer is 404 and not 500, so the lookup comes before
    // the clock is judged.
    EXPECT_EQ(server.get(std::string(kPassesPrefix) + "vanguard").status, 404);
    EXPECT_EQ(server.get("/api/v1/health").status, 200);
}

}  // namespace
}  // namespace ambrelis::e2e
