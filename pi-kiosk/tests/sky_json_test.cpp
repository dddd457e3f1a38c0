/*
 * Checks the two JSON renderings of a sky snapshot and the object that carries them to clients.
 * One sample with awkward values feeds the tests: the direct rendering is compared with literal
 * text, and the sorted one with a second opinion, made by parsing the direct text and writing it
 * again with its keys in order. The last test ties both to the published snapshot, whose stream
 * event wraps the direct text and whose response body points at the sorted text.
 */
#include "api/sky_json.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "api/published_sky.hpp"
#include "json/json_writer.hpp"

namespace ambrelis::kiosk {
namespace {

SkyState sample_sky() {
    SkyState sky{};
    sky.observer = core::Observer::atlanta();
    sky.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(946728000)) +
                    std::chrono::milliseconds(250);  // 2000-01-01T12:00:00.250Z
    sky.celestials = {{"Moon", 38.83462, 145.9881}, {"Venus", 23.1482, 134.4004}};
    // The values sit on the edges of the number rules: 0.000001 is written as 1e-6 but 0.00001 in
    // plain digits, NaN becomes null, and so does a star without a name.
    sky.stars = {{32349, "Sirius", -1.44, 12.5, 0.000001},
                 {-7, std::nullopt, 6.0, std::numeric_limits<double>::quiet_NaN(), 0.00001}};
    // The line break and the quotes in the name have to come out escaped.
    sky.satellites = {{"ISS (ZARYA)\n\"x\"", 45.0, 359.5}};
    sky.tle_count = 157;
    return sky;
}

// Writes a parsed value again with every object's members sorted by key, byte by byte.
void write_sorted(JsonWriter& json, simdjson::dom::element element) {
    switch (element.type()) {
        case simdjson::dom::element_type::ARRAY:
            json.begin_array();
            for (auto item : element.get_array()) write_sorted(json, item);
            json.end_array();
            return;
        case simdjson::dom::element_type::OBJECT: {
            // The pairs only refer to the parser's document, so the parser must outlive this call.
            std::vector<simdjson::dom::key_value_pair> members;
            for (auto field : element.get_object()) members.push_back(field);
            // Keys compare as raw bytes, and the stable sort keeps members with equal keys in
            // their original order.
            std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
            json.begin_object();
            for (const auto& member : members) {
                json.key(member.key);
                write_sorted(json, member.value);
            }
            json.end_object();
            return;
        }
        // Integers and doubles go to separate writer calls so the text survives the round trip:
        // 157 stays 157 and 320.0 keeps its ".0".
        case simdjson::dom::element_type::INT64: json.integer(element.get_int64()); return;
        case simdjson::dom::element_type::UINT64: json.unsigned_integer(element.get_uint64()); return;
        case simdjson::dom::element_type::DOUBLE: json.number(element.get_double()); return;
        case simdjson::dom::element_type::STRING: json.string(element.get_string()); return;
        case simdjson::dom::element_type::BOOL: json.boolean(element.get_bool()); return;
        case simdjson::dom::element_type::NULL_VALUE: json.null(); return;
    }
}

std::string sorted_text(simdjson::dom::element element) {
    std::string out;
    JsonWriter json(out);
    write_sorted(json, element);
    return out;
}

TEST(SkyJson, DirectRenderingKeepsDeclaredOrderAndTheNumberRules) {
    // In these raw literals \n and \" are a backslash and a letter or quote, just as the escaped
    // JSON holds them.
    EXPECT_EQ(render_sky_direct(sample_sky()),
              R"({"observer":{"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0},)"
              R"("timestamp_utc":"2000-01-01T12:00:00.250+00:00",)"
              R"("celestials":[{"body":"Moon","altitude_deg":38.83462,"azimuth_deg":145.9881},)"
              R"({"body":"Venus","altitude_deg":23.1482,"azimuth_deg":134.4004}],)"
              R"("stars":[{"hip":32349,"name":"Sirius","mag":-1.44,"altitude_deg":12.5,"azimuth_deg":1e-6},)"
              R"({"hip":-7,"name":null,"mag":6.0,"altitude_deg":null,"azimuth_deg":0.00001}],)"
              R"("satellites":[{"name":"ISS (ZARYA)\n\"x\"","altitude_deg":45.0,"azimuth_deg":359.5}],)"
              R"("tle_count":157})");
}

TEST(SkyJson, SortedRenderingIsTheDirectOneWithItsKeysSorted) {
    // The second, empty sky covers lists without elements.
    for (SkyState sky : {sample_sky(), SkyState{core::Observer::atlanta(), {}, {}, {}, 0}}) {
        // NaN is written as null in both renderings; parse the direct text and sort it independently.
        const std::string direct = render_sky_direct(sky);
        simdjson::dom::parser parser;
        const std::string sorted = render_sky_sorted(sky);
        EXPECT_EQ(sorted, sorted_text(parser.parse(direct)));
        // These two prefixes show that the orders really differ; the comparison above would also
        // hold if both renderings were sorted.
        EXPECT_EQ(sorted.rfind("{\"celestials\":", 0), 0u);
        EXPECT_EQ(direct.rfind("{\"observer\":", 0), 0u);
    }
}

TEST(SkyJson, PublishedSnapshotCarriesOneEventFrameAndSharesItsBytes) {
    const PublishedSkyPtr published = publish_sky(sample_sky());
    const std::string direct = render_sky_direct(sample_sky());
    EXPECT_EQ(published->stream_event, "event: sky\ndata: " + direct + "\n\n");
    EXPECT_EQ(published->sorted_json, render_sky_sorted(sample_sky()));
    const auto body = sorted_json_bytes(published);
    EXPECT_EQ(body.get(), &published->sorted_json);
    // The two owners are `published` and `body`: the body shares ownership of the whole snapshot
    // while pointing at one member, so the bytes live as long as a response holds them.
    EXPECT_EQ(published.use_count(), 2);
}

}  // namespace
}  // namespace ambrelis::kiosk
