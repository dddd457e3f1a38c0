/*
 * Checks the JSON text that status_document builds from a StatusInputs value. The inputs are plain
 * data and the current time is one of them, so no server or clock is involved and the expected
 * text can be written out in full. Comparing text also pins the order of the keys and the form of
 * the numbers. Only the ages in days are parsed back and compared with a tolerance.
 */
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "ambrelis/core/time.hpp"
#include "api/status_document.hpp"

namespace ambrelis::kiosk::api {
namespace {

using namespace std::chrono;

// The 700 ms are there to show that times are cut to whole seconds, not rounded: the document says
// 06:20:00Z, where rounding would give 06:20:01Z.
const system_clock::time_point kNow = sys_days(year(2026) / 12 / 16) + hours(6) + minutes(20) + milliseconds(700);

// Compares the whole document, so a key that is added, renamed or moved fails here first. Values
// not yet known appear as null instead of being left out, while counters start at 0.
TEST(StatusDocument, BeforeAnythingIsKnownEverythingIsNull) {
    StatusInputs inputs{"0.1.0", core::Observer::atlanta(), std::nullopt, kNow, std::nullopt, TleSourceReport{}};
    inputs.tle.source = "https://celestrak.org/x";
    EXPECT_EQ(status_document(inputs),
              R"({"service":"ambrelis-pi-kiosk","version":"0.1.0","positions":"geometric",)"
              R"("observer":{"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0},)"
              R"("time_zone":null,"now_utc":"2026-12-16T06:20:00Z","snapshot":null,)"
              R"("tle":{"count":0,"source":"https://celestrak.org/x","last_attempt_utc":null,"last_attempt_ok":null,)"
              R"("last_error":null,"failing_since_utc":null,"last_success_utc":null,"next_attempt_utc":null,)"
              R"("epoch_age_days":null,"downloads":{"ok":0,"not_modified":0,"failed":0},"format":null,"refusals_in_a_row":0,)"
              R"("state":"waiting"}})");
}

TEST(StatusDocument, SaysWhichPositionsTheSkyHas) {
    StatusInputs inputs{"0.1.0", core::Observer::atlanta(), std::nullopt, kNow, std::nullopt, TleSourceReport{}};
    inputs.positions = PositionsMode::apparent;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the prefix.
    EXPECT_EQ(status_document(inputs).rfind(R"({"service":"ambrelis-pi-kiosk","version":"0.1.0","positions":"apparent",)"
                                            R"("observer":{"name":"Atlanta, GA")",
                                            0),
              0u);
}

// The downloads' state in one word, for the page's badge.
TEST(StatusDocument, DownloadStateInOneWord) {
    struct Case {
        std::optional<bool> last_attempt_ok;
        bool refused;
        bool stopped;
        const char* state;
    };
    // Without an attempt the state is waiting. A failed attempt is failing, a refusal is more
    // specific than that, and stopped wins over refused, as the last row sets both.
    const Case cases[] = {
        {std::nullopt, false, false, "waiting"}, {true, false, false, "ok"},
        {false, false, false, "failing"},        {false, true, false, "refused"},
        {false, true, true, "stopped"},
    };
    for (const Case& c : cases) {
        StatusInputs inputs{"0.1.0", core::Observer::atlanta(), std::nullopt, kNow, std::nullopt, TleSourceReport{}};
        inputs.tle.last_attempt_ok = c.last_attempt_ok;
        inputs.tle.last_attempt_refused = c.refused;
        inputs.tle.refusals_in_a_row = c.refused ? 3 : 0;
        inputs.tle.stopped = c.stopped;
        // Set in each row, so that a count of unchanged answers is seen not to influence the
        // state.
        inputs.tle.downloads_not_modified = 5;
        const std::string text = status_document(inputs);
        // The two closing braces pin state as the last key of tle, and tle as the last key of the
        // document.
        EXPECT_NE(text.find(std::string(R"("state":")") + c.state + "\"}}"), std::string::npos) << text;
        EXPECT_NE(text.find(R"("downloads":{"ok":0,"not_modified":5,"failed":0},"format":null,"refusals_in_a_row":)" +
                            std::to_string(inputs.tle.refusals_in_a_row)),
                  std::string::npos)
            << text;
    }
}

TEST(StatusDocument, FailingSourceWithAHeldList) {
    TleSourceReport tle;
    tle.source = "https://mirror.example/tle";
    tle.count = 157;
    tle.last_attempt = kNow - seconds(30);
    tle.last_attempt_ok = false;
    tle.last_error = "HTTP status \"403\"";
    tle.failing_since = kNow - hours(2);
    // This falls on 22:20:00.3 of the day before, which is again cut to the whole second.
    tle.last_success = kNow - hours(8) - milliseconds(400);
    tle.next_attempt = kNow + minutes(4);
    const double now_jd = core::Time::from_epoch(kNow).jd_utc;
    // Newest, median and oldest epoch as Julian dates. The document turns them into ages in days
    // before now, so 0.25 is six hours.
    tle.epochs = EpochSpread{now_jd - 0.25, now_jd - 1.5, now_jd - 12.0};
    const StatusInputs inputs{"2.0",
                              core::Observer{"Home", 1.0, 2.0, 3.0},
                              "America/New_York",
                              kNow,
                              SnapshotTime{"2026-12-16T06:19:59.2+00:00", kNow - milliseconds(1500)},
                              tle};

    const std::string text = status_document(inputs);
    // The expected text stops before the first age, because its digits depend on a floating-point
    // subtraction. The snapshot's timestamp is passed on unchanged, and its age of 1.5 s comes
    // from the time point 1500 ms before now.
    EXPECT_NE(text.find(R"("time_zone":"America/New_York","now_utc":"2026-12-16T06:20:00Z",)"
                        R"("snapshot":{"timestamp_utc":"2026-12-16T06:19:59.2+00:00","age_s":1.5},)"
                        R"("tle":{"count":157,"source":"https://mirror.example/tle",)"
                        R"("last_attempt_utc":"2026-12-16T06:19:30Z","last_attempt_ok":false,)"
                        R"("last_error":"HTTP status \"403\"","failing_since_utc":"2026-12-16T04:20:00Z",)"
                        R"("last_success_utc":"2026-12-15T22:20:00Z","next_attempt_utc":"2026-12-16T06:24:00Z",)"
                        R"("epoch_age_days":{"newest":)"),
              std::string::npos)
        << text;

    simdjson::dom::parser parser;
    const simdjson::dom::element doc = parser.parse(text);
    const auto ages = doc["tle"]["epoch_age_days"];
    // A double near 2.46 million days resolves about 5e-10 days, so the tolerance of 1e-6 days,
    // roughly 0.09 s, leaves ample room.
    EXPECT_NEAR(double(ages["newest"]), 0.25, 1e-6);
    EXPECT_NEAR(double(ages["median"]), 1.5, 1e-6);
    EXPECT_NEAR(double(ages["oldest"]), 12.0, 1e-6);
}

}  // namespace
}  // namespace ambrelis::kiosk::api
