// The live sky stream through the real server: the current snapshot first, in declared member
// order with the same values as GET /api/v1/sky, one event per publication, keep-alive comments
// only while nothing is published, and clients that leave.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/server_process.hpp"
#include "support/sse_reader.hpp"

namespace ambrelis::e2e {
namespace {

std::vector<std::string> keys(simdjson::dom::element object) {
    std::vector<std::string> out;
    for (auto field : object.get_object()) out.emplace_back(field.key);
    return out;
}

class StreamAtJ2000 : public SharedServerSuite<StreamAtJ2000> {
public:
    static ServerOptions options() {
        ServerOptions options;
        options.wall_clock = kJ2000WallClock;
        return options;
    }

protected:
    void SetUp() override { ASSERT_TRUE(wait_for_snapshot_with_tle_count(server(), 0)); }
};

TEST_F(StreamAtJ2000, FirstEventIsTheCurrentSnapshotInDeclaredOrderWithTheValuesOfGet) {
    SseReader reader = SseReader::open(server().port(), "/api/v1/sky/stream");
    EXPECT_EQ(reader.head().status, 200);
    EXPECT_EQ(reader.head().header("content-type"), "text/event-stream");
    EXPECT_EQ(reader.head().header("cache-control"), "no-cache");
    EXPECT_EQ(reader.head().header("x-accel-buffering"), "no");  // a reverse proxy passes each event on at once
    EXPECT_FALSE(reader.head().has_header("content-length"));

    const auto event = reader.next_block(milliseconds(5000));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event, "sky");
    EXPECT_TRUE(event->comments.empty());
    EXPECT_FALSE(event->id);
    EXPECT_FALSE(event->retry);
    EXPECT_EQ(event->data.find('\n'), std::string::npos);  // one "data" line

    simdjson::dom::parser parser;
    const simdjson::padded_string data(event->data);
    const auto sky = parser.parse(data).value();
    EXPECT_EQ(keys(sky), (std::vector<std::string>{"observer", "timestamp_utc", "celestials", "stars", "satellites",
                                                   "tle_count"}));
    EXPECT_EQ(keys(sky["observer"]),
              (std::vector<std::string>{"name", "latitude_deg", "longitude_deg", "elevation_m"}));
    for (auto body : sky["celestials"].get_array()) {
        EXPECT_EQ(keys(body), (std::vector<std::string>{"body", "altitude_deg", "azimuth_deg"}));
    }
    EXPECT_EQ(canonical_json(event->data), canonical_json(server().get("/api/v1/sky").body));
}

TEST_F(StreamAtJ2000, EachPublicationArrivesAsAnEventWithNoKeepAliveBetween) {
    SseReader reader = SseReader::open(server().port(), "/api/v1/sky/stream");
    const auto first = reader.next_event(milliseconds(5000));
    ASSERT_TRUE(first);
    // The loop publishes every 3 seconds; with the clock standing still each snapshot is the same.
    for (int i = 0; i < 2; ++i) {
        const auto next = reader.next_event(milliseconds(10000));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->event, "sky");
        EXPECT_EQ(next->data, first->data);
    }
    EXPECT_EQ(reader.comment_blocks_skipped(), 0u);
}

TEST_F(StreamAtJ2000, ClientsThatLeaveDoNotDisturbTheServer) {
    {
        std::vector<SseReader> readers;
        for (int i = 0; i < 40; ++i) readers.push_back(SseReader::open(server().port(), "/api/v1/sky/stream"));
        for (SseReader& reader : readers) ASSERT_TRUE(reader.next_event(milliseconds(5000)));
    }                               // all closed here, some while the server may be writing to them
    for (int i = 0; i < 20; ++i) {  // gone before the head is sent
        HttpConnection connection = HttpConnection::open(server().port());
        connection.send_raw("GET /api/v1/sky/stream HTTP/1.1\r\nhost: x\r\n\r\n");
    }

    SseReader reader = SseReader::open(server().port(), "/api/v1/sky/stream");
    EXPECT_TRUE(reader.next_event(milliseconds(5000)));
    EXPECT_EQ(server().get("/api/v1/health").status, 200);
}

TEST(StreamBeforeAnySnapshot, OpensAtOnceThenSendsOnlyAKeepAliveCommentEvery15Seconds) {
    // A clock before 1970 gives no instant for a snapshot, so none is ever published.
    ServerOptions options;
    options.wall_clock = "-86400";
    ServerProcess server = ServerProcess::start(options);
    SseReader reader = SseReader::open(server.port(), "/api/v1/sky/stream");
    EXPECT_EQ(reader.head().status, 200);
    EXPECT_EQ(reader.head().header("content-type"), "text/event-stream");

    EXPECT_FALSE(reader.next_block(milliseconds(12000)));  // nothing during the first 12 seconds
    EXPECT_FALSE(reader.ended());
    const auto keep_alive = reader.next_block(milliseconds(10000));
    ASSERT_TRUE(keep_alive);
    EXPECT_TRUE(keep_alive->is_comment_only());
    EXPECT_EQ(keep_alive->comments, std::vector<std::string>{""});  // the line ":" alone
}

}  // namespace
}  // namespace ambrelis::e2e
