// One catalogue in the three forms a source may publish it (three-line sets, OMM CSV, OMM JSON),
// through the real server: the same sky, the same passes, the new six-digit objects found by name
// and by number, and the mirror and the cache serving each text in its own form. The wall clock
// stands at 2026-08-23T00:30:00Z, a day after the sets' epochs.
#include <simdjson.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Kept as text because ServerOptions::wall_clock takes a string.
constexpr const char* kAfterEpochs = "1787445000";  // 2026-08-23T00:30:00Z

// Ties a test data file to the two places where the server must show its form: the content type of
// the /api/v1/tle mirror and the format name in the status answer.
struct Form {
    const char* file_suffix;
    const char* content_type;
    const char* status_name;
};
// The order matters: the first row supplies the reference sky and passes that the later rows are
// compared with.
const Form kForms[] = {
    {".tle", "text/plain; charset=utf-8", "tle"},
    {".csv", "text/csv; charset=utf-8", "omm_csv"},
    {".json", "application/json", "omm_json"},
};

std::string data_file(const std::string& name) { return std::string(AMBRELIS_TESTDATA_DIR) + "/" + name; }

// Binary mode keeps line ends as they are, so the text can be compared byte for byte with what the
// server sends. A file that cannot be opened gives an empty string instead of an error, and the
// comparison then fails.
std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

ServerOptions reading(const std::string& file) {
    ServerOptions options;
    options.wall_clock = kAfterEpochs;
    options.tle_url = "file://" + data_file(file);
    return options;
}

struct Placed {
    std::string name;
    double altitude_deg;
    double azimuth_deg;
};

// Copies names and angles out of the parsed document, because its strings belong to the local
// parser and vanish with it. A missing field or a wrong type makes simdjson throw, which fails the
// test.
std::vector<Placed> satellites_of(const std::string& snapshot) {
    simdjson::dom::parser parser;
    const simdjson::padded_string body(snapshot);
    std::vector<Placed> placed;
    for (auto satellite : parser.parse(body)["satellites"].get_array()) {
        placed.push_back({std::string(std::string_view(satellite["name"])), double(satellite["altitude_deg"]),
                          double(satellite["azimuth_deg"])});
    }
    return placed;
}

std::string status_format(const ServerProcess& server) {
    simdjson::dom::parser parser;
    const simdjson::padded_string body(server.get("/api/v1/status").body);
    // The explicit std::string copies the text before the parser that holds it goes out of scope.
    return std::string(std::string_view(parser.parse(body)["tle"]["format"]));
}

TEST(ElementSetForms, TheVisualGroupGivesTheSameSkyAndPassesInEveryForm) {
    std::vector<Placed> reference_sky;
    std::string reference_passes;
    std::string reference_satellite_passes;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.file_suffix);
        ServerProcess server = ServerProcess::start(reading(std::string("visual") + form.file_suffix));
        // Waits for a snapshot that already counts the 157 sets, so that the sky compared below is
        // not one taken before the catalogue was loaded.
        const auto snapshot = wait_for_snapshot_with_tle_count(server, 157);
        ASSERT_TRUE(snapshot);
        const std::vector<Placed> sky = satellites_of(*snapshot);
        const std::string passes = server.get("/api/v1/passes/zarya?days=3&min_alt=10").body;
        const std::string satellite_passes = server.get("/api/v1/satellites/25544/passes?days=2").body;
        // Without this, three answers with no passes in them would agree with each other and the
        // comparison would prove nothing.
        EXPECT_NE(passes.find("\"rise_utc\""), std::string::npos) << passes;
        EXPECT_EQ(status_format(server), form.status_name);
        const HttpResponse mirror = server.get("/api/v1/tle");
        EXPECT_EQ(mirror.header("content-type"), form.content_type);
        // The mirror must return the published bytes unchanged, not a text written anew from the
        // parsed sets.
        EXPECT_EQ(mirror.body, file_text(data_file(std::string("visual") + form.file_suffix)));
        if (reference_sky.empty()) {
            // An empty first sky would leave the reference empty, and the next form would then be
            // taken as the reference instead of being compared.
            ASSERT_FALSE(sky.empty());
            reference_sky = sky;
            reference_passes = passes;
            reference_satellite_passes = satellite_passes;
            continue;
        }
        // Has to be an ASSERT: the loop indexes both lists by the same i. It also relies on the
        // satellites coming in the same order in the three forms.
        ASSERT_EQ(sky.size(), reference_sky.size());
        for (std::size_t i = 0; i < sky.size(); ++i) {
            EXPECT_EQ(sky[i].name, reference_sky[i].name) << i;
            // The angles get a small tolerance, while the pass answers further down must be equal
            // as text.
            EXPECT_NEAR(sky[i].altitude_deg, reference_sky[i].altitude_deg, 1e-6) << sky[i].name;
            EXPECT_NEAR(sky[i].azimuth_deg, reference_sky[i].azimuth_deg, 1e-6) << sky[i].name;
        }
        EXPECT_EQ(passes, reference_passes) << "the same passes to the second";
        EXPECT_EQ(satellite_passes, reference_satellite_passes);
    }
}

// Objects catalogued after the five-digit numbers ran out: Alpha-5 in a TLE, plain six digits in OMM.
TEST(ElementSetForms, NewObjectsAreFoundByNameAndBySixDigitNumberInEveryForm) {
    const char* files[] = {"new-objects.alpha5.tle", "new-objects.csv", "new-objects.json"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        ServerProcess server = ServerProcess::start(reading(file));
        ASSERT_TRUE(wait_for_tle_count(server, 3));
        // The second target is the name in lower case with %20 for its spaces, so it also covers
        // decoding and matching without regard to case.
        for (const char* target : {"/api/v1/satellites/100121", "/api/v1/satellites/test%20object%20100121"}) {
            const HttpResponse found = server.get(target);
            ASSERT_EQ(found.status, 200) << target << " " << found.body;
            // The comma at the end of the pattern closes the number, so a longer one such as
            // 1001210 would not match.
            EXPECT_NE(found.body.find(R"("name":"TEST OBJECT 100121","catalog_number":100121,)"), std::string::npos)
                << found.body;
        }
        EXPECT_EQ(server.get("/api/v1/satellites/100122/passes?days=1").status, 200);
        // A number next to known ones but absent from the catalogue must be refused, not answered
        // with a neighbour.
        EXPECT_EQ(server.get("/api/v1/satellites/100123").status, 404);
    }
}

// A cache file keeps the text in the form it came in, and is recognised by content at start.
TEST(ElementSetForms, ACacheInOmmFormIsReadAndServedInItsForm) {
    for (const char* file : {"visual.csv", "visual.json"}) {
        SCOPED_TRACE(file);
        const std::string text = file_text(data_file(file));
        ServerOptions options;
        options.wall_clock = kAfterEpochs;
        // The cache name has no suffix, so nothing but the content can tell CSV from JSON.
        options.files = {{"tle-cache", text}};
        options.tle_toml = "cache_file = \"tle-cache\"";
        ServerProcess server = ServerProcess::start(options);
        // Loading must be logged before the mirror is asked. No tle_url is set here, so the text
        // served can be put down to the cache.
        ASSERT_TRUE(server.wait_for_log({"INFO", "TLE cache loaded", "count=157"}));
        const HttpResponse mirror = server.get("/api/v1/tle");
        EXPECT_EQ(mirror.body, text);
        EXPECT_EQ(mirror.header("content-type"),
                  std::string(file).ends_with(".csv") ? "text/csv; charset=utf-8" : "application/json");
    }
}

}  // namespace
}  // namespace ambrelis::e2e
