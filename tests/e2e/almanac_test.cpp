// GET /api/v1/almanac through the real server, its wall clock at 2026-12-18T22:30:00Z: in
// Helsinki that is already the 19th, so the default date is the zone's, not UTC's.
#include <simdjson.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/server_process.hpp"

namespace ambrelis::e2e {
namespace {

// Checks the almanac document as clients receive it, once with Helsinki's time zone configured and
// once with none. start_in() launches a server with a fixed wall clock and observer, so the
// default date and the winter offset are predictable. Each JSON reply is parsed and its values
// read through text_of() and expect_event(), which check the shape of times rather than
// astronomical values. The second test also sends dates that must be refused.
constexpr const char* kLateEveningUtc = "1797633000";  // 2026-12-18T22:30:00Z

// Copies the text out, so the result does not depend on the parser's buffers. An element that is
// not a string makes the conversion throw, which fails the test.
std::string text_of(simdjson::dom::element value) { return std::string(std::string_view(value)); }

// The line is appended to the observer's TOML as it stands; an empty string leaves the zone unset.
ServerProcess start_in(const char* time_zone_line) {
    ServerOptions options;
    options.wall_clock = kLateEveningUtc;
    options.observer_toml = std::string("name = \"Helsinki\"\nlatitude_deg = 60.17\nlongitude_deg = 24.94\n") +
                            time_zone_line;
    return ServerProcess::start(options);
}

// An event is null or {"utc","local"} naming the same instant.
void expect_event(simdjson::dom::element event, const std::string& what) {
    if (event.is_null()) return;
    const std::string utc = text_of(event["utc"]);
    const std::string local = text_of(event["local"]);
    // "2026-12-19T07:15:42Z" has 20 characters; with "+02:00" in place of "Z" it has 25. These are
    // assertions because the substr() calls below need the length, but they leave only this
    // helper, not the calling test.
    ASSERT_EQ(utc.size(), 20u) << what << ": " << utc;
    EXPECT_EQ(utc.back(), 'Z') << what;
    ASSERT_EQ(local.size(), 25u) << what << ": " << local;
    EXPECT_EQ(local.substr(19), "+02:00") << what << ": Helsinki in winter";
    // Characters 14 to 18 are "MM:SS". An offset of whole hours leaves them unchanged, so they
    // must match.
    EXPECT_EQ(local.substr(14, 5), utc.substr(14, 5)) << what << ": same minutes and seconds";
}

TEST(Almanac, DefaultDateIsTodayInTheZoneWithEveryMember) {
    ServerProcess server = start_in("time_zone = \"Europe/Helsinki\"");
    const HttpResponse response = server.get("/api/v1/almanac");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.header("content-type"), "application/json");
    simdjson::dom::parser parser;
    // doc points into the parser's storage and stays valid only while this parser lives and parses
    // nothing else.
    const simdjson::dom::element doc = parser.parse(simdjson::padded_string(response.body));
    EXPECT_EQ(text_of(doc["date"]), "2026-12-19");
    EXPECT_EQ(text_of(doc["time_zone"]), "Europe/Helsinki");
    EXPECT_EQ(double(doc["observer"]["latitude_deg"]), 60.17);

    const auto sun = doc["sun"];
    for (const char* key : {"rise", "transit", "set"}) expect_event(sun[key], std::string("sun ") + key);
    // expect_event() accepts null, so this line is what proves that the Sun has a rise, and that
    // it falls on the local date.
    EXPECT_EQ(text_of(sun["rise"]["local"]).substr(0, 11), "2026-12-19T");
    EXPECT_TRUE(sun["all_day"].is_null());
    for (const char* twilight : {"civil_twilight", "nautical_twilight", "astronomical_twilight"}) {
        expect_event(sun[twilight]["begin"], twilight);
        expect_event(sun[twilight]["end"], twilight);
        EXPECT_TRUE(sun[twilight]["all_day"].is_null()) << twilight;
    }
    expect_event(doc["night"]["dark_from"], "dark_from");
    expect_event(doc["night"]["dark_until"], "dark_until");
    EXPECT_TRUE(doc["night"]["all_night"].is_null());

    const auto moon = doc["moon"];
    const double fraction = double(moon["illuminated_fraction"]);
    EXPECT_GE(fraction, 0.0);
    EXPECT_LE(fraction, 1.0);
    EXPECT_FALSE(text_of(moon["phase_name"]).empty());
    EXPECT_GE(double(moon["age_days"]), 0.0);
    // Just above the mean lunar month of about 29.53 days.
    EXPECT_LT(double(moon["age_days"]), 29.6);

    const char* names[] = {"Mercury", "Venus", "Mars", "Jupiter", "Saturn"};
    std::size_t i = 0;
    for (simdjson::dom::element planet : doc["planets"].get_array()) {
        // Stops before names[i] could be read past its end if a sixth planet came; the count after
        // the loop catches a missing one.
        ASSERT_LT(i, 5u);
        EXPECT_EQ(text_of(planet["name"]), names[i]);
        expect_event(planet["rise"], names[i]);
        (void)double(planet["magnitude"]);
        (void)double(planet["elongation_deg"]);
        const bool visible = bool(planet["visible_tonight"]);
        // The flag and the object must agree, so that a client may read "visible" whenever the
        // flag is true.
        EXPECT_EQ(visible, !planet["visible"].is_null()) << names[i];
        if (visible) {
            expect_event(planet["visible"]["from"], names[i]);
            expect_event(planet["visible"]["best"]["time"], names[i]);
            EXPECT_FALSE(text_of(planet["visible"]["best"]["direction"]).empty());
        }
        ++i;
    }
    EXPECT_EQ(i, 5u);

    // Asked again, by date: the same document (kept), and HEAD answers as GET without the body.
    EXPECT_EQ(server.get("/api/v1/almanac?date=2026-12-19").body, response.body);
    const HttpResponse head = server.head("/api/v1/almanac");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(response.body.size()));
    EXPECT_EQ(head.body, "");
}

TEST(Almanac, ExplicitDatesBadDatesAndNoZone) {
    ServerProcess server = start_in("");
    simdjson::dom::parser parser;
    const HttpResponse summer = server.get("/api/v1/almanac?date=2026-06-21");
    ASSERT_EQ(summer.status, 200) << summer.body;
    const simdjson::dom::element doc = parser.parse(simdjson::padded_string(summer.body));
    EXPECT_EQ(text_of(doc["date"]), "2026-06-21");
    EXPECT_EQ(text_of(doc["time_zone"]), "UTC");
    EXPECT_EQ(text_of(doc["sun"]["rise"]["local"]).substr(19), "+00:00");
    // Midsummer at 60 N: the Sun never reaches -12 degrees.
    EXPECT_EQ(text_of(doc["sun"]["nautical_twilight"]["all_day"]), "above");
    // The Sun's lowest altitude that night is about 60.17 + 23.44 - 90 = -6.4 degrees. It never
    // crosses -12, so there is no moment to report as the beginning.
    EXPECT_TRUE(doc["sun"]["nautical_twilight"]["begin"].is_null());

    // In turn: a month that does not exist, another date format, a real day that is still refused,
    // 29 February in a common year, and the key given twice.
    for (const char* query : {"date=2026-13-01", "date=18.12.2026", "date=1899-12-31", "date=2026-02-29",
                              "date=2026-01-01&date=2026-01-02"}) {
        const HttpResponse bad = server.get(std::string("/api/v1/almanac?") + query);
        EXPECT_EQ(bad.status, 400) << query;
        EXPECT_EQ(bad.header("content-type"), "application/json") << query;
        // rfind() with position 0 can match only at the start, so this is a prefix test; the
        // reason that follows is left open.
        EXPECT_EQ(bad.body.rfind("{\"error\":\"Failed to deserialize query string: ", 0), 0u) << bad.body;
    }
}

}  // namespace
}  // namespace ambrelis::e2e
