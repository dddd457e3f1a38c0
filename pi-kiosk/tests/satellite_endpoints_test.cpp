// The satellite endpoints in process: their documents, the passes query with "visible", the lookup
// by name or catalogue number, and the answers built on the compute pool.
#include <utility>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "support/run_to_completion.hpp"
#include "support/test_data.hpp"

#include "ambrelis/core/pass_details.hpp"
#include "api/passes_query.hpp"
#include "api/routes.hpp"
#include "api/satellite_document.hpp"
#include "api/satellite_lookup.hpp"
#include "api/satellite_passes_document.hpp"
#include "api/satellites.hpp"
#include "http/url.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk::api {
namespace {

namespace asio = boost::asio;
using std::chrono::system_clock;

constexpr double kNoonJ2000Jd = 2451545.0;  // 2000-01-01T12:00:00Z
// One second as a fraction of a day, the unit in which Julian dates count.
constexpr double kSecondDays = 1.0 / 86400.0;

// Takes fractional seconds since 1970. The cast goes through a floating-point duration and cuts
// off what is finer than the clock's tick.
system_clock::time_point unix_s(double seconds) {
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::duration<double>(seconds)));
}

TEST(SatelliteDocument, MembersInOrderRoundedAndNullWithoutAPosition) {
    // 946728000 is 2000-01-01T12:00:00Z, so the epoch lies 46.9 s later and must be written as
    // 12:00:46: times are cut to whole seconds, not rounded. The azimuth of 359.96 rounds to 360.0
    // and has to wrap round to 0.0.
    SatelliteNow now{"ISS (ZARYA)",       25544,
                     unix_s(946728046.9), 1.25,
                     unix_s(946836000.0), SatellitePosition{45.26, 359.96, 812.34, core::Illumination::Penumbra}};
    EXPECT_EQ(satellite_document(now),
              R"j({"name":"ISS (ZARYA)","catalog_number":25544,"epoch_utc":"2000-01-01T12:00:46Z",)j"
              R"j("epoch_age_days":1.25,"now_utc":"2000-01-02T18:00:00Z","altitude_deg":45.3,"azimuth_deg":0.0,)j"
              R"j("range_km":812.3,"sunlit":false,"shadow":"penumbra"})j");
    now.position->illumination = core::Illumination::Sunlit;
    // Penumbra counted as not sunlit above; only full sunlight sets the flag.
    EXPECT_NE(satellite_document(now).find(R"j("sunlit":true,"shadow":"sunlit"})j"), std::string::npos);
    // Without a position all five members that depend on it become null, but they stay in the
    // document, so a reader finds the same keys each time.
    now.position.reset();
    EXPECT_NE(satellite_document(now).find(
                  R"j("altitude_deg":null,"azimuth_deg":null,"range_km":null,"sunlit":null,"shadow":null})j"),
              std::string::npos);
}

TEST(SatellitePassesDocument, MembersInOrderWithTrackOffsetsFromTheRise) {
    // Instants a power of two of a day apart, so that their texts do not depend on rounding.
    const double rise = kNoonJ2000Jd, peak = rise + 1.0 / 256, set = rise + 1.0 / 128;
    // The altitude at the set, -0.0003, must be written as 0.0 and not as -0.0. The track repeats
    // the rise and the set, and its azimuth of 224.96 rounds up to 225.0.
    core::PassDetails seen{{rise, 0.0004, 225.26},
                           {peak, 63.24, 170.0},
                           {set, -0.0003, 80.04},
                           675.0,
                           false,
                           core::VisibleSpan{rise + 1.0 / 512, peak},
                           -12.34,
                           {{rise, 0.0004, 225.26}, {rise + 10 * kSecondDays, 0.61, 224.96}, {set, -0.0003, 80.04}}};
    // The same instants half a day later, which takes them into the next date. The duration of
    // 675.4 is written as 675.0, so it is rounded to whole seconds and not to a tenth. Without a
    // visible span "visible" is false and both its times are null, and an empty track gives [].
    core::PassDetails unseen{{rise + 0.5, 12.0, 10.0},
                             {peak + 0.5, 30.0, 90.0},
                             {set + 0.5, 0.0, 350.0},
                             675.4,
                             true,
                             std::nullopt,
                             5.0,
                             {}};
    const core::PassDetails passes[] = {seen, unseen};
    const SatellitePassesHeader header{"ISS (ZARYA)", 25544, "Atlanta, GA", 3.0, 10.0, false};
    // The offsets are measured from the pass's own rise: the sample ten seconds later gives 10.0,
    // and the one at the set gives 675.0, the duration. The direction follows the azimuth across
    // north, so 350 and 10 degrees are both "N".
    EXPECT_EQ(satellite_passes_document(header, passes),
              R"j({"satellite":"ISS (ZARYA)","catalog_number":25544,"observer":"Atlanta, GA","days":3.0,)j"
              R"j("min_peak_alt_deg":10.0,"visible_only":false,"passes":[)j"
              R"j({"rise":{"utc":"2000-01-01T12:00:00Z","azimuth_deg":225.3,"dir":"SW","altitude_deg":0.0},)j"
              R"j("peak":{"utc":"2000-01-01T12:05:37Z","azimuth_deg":170.0,"dir":"S","altitude_deg":63.2},)j"
              R"j("set":{"utc":"2000-01-01T12:11:15Z","azimuth_deg":80.0,"dir":"E","altitude_deg":0.0},)j"
              R"j("duration_s":675.0,"under_way":false,"visible":true,"visible_from_utc":"2000-01-01T12:02:48Z",)j"
              R"j("visible_until_utc":"2000-01-01T12:05:37Z","sun_altitude_at_peak_deg":-12.3,"track":[)j"
              R"j({"offset_s":0.0,"altitude_deg":0.0,"azimuth_deg":225.3},)j"
              R"j({"offset_s":10.0,"altitude_deg":0.6,"azimuth_deg":225.0},)j"
              R"j({"offset_s":675.0,"altitude_deg":0.0,"azimuth_deg":80.0}]},)j"
              R"j({"rise":{"utc":"2000-01-02T00:00:00Z","azimuth_deg":10.0,"dir":"N","altitude_deg":12.0},)j"
              R"j("peak":{"utc":"2000-01-02T00:05:37Z","azimuth_deg":90.0,"dir":"E","altitude_deg":30.0},)j"
              R"j("set":{"utc":"2000-01-02T00:11:15Z","azimuth_deg":350.0,"dir":"N","altitude_deg":0.0},)j"
              R"j("duration_s":675.0,"under_way":true,"visible":false,"visible_from_utc":null,)j"
              R"j("visible_until_utc":null,"sun_altitude_at_peak_deg":5.0,"track":[]}]})j");
}

TEST(SatellitePassQuery, VisibleIsExactlyTrueOrFalseAndTheFirstFaultIsReported) {
    struct Case {
        const char* query;
        const char* error;  // nullptr: read
        // Compared only when the query can be read; rows with an error leave it empty.
        std::optional<bool> visible;
    };
    // The value must match letter for letter, so "TRUE", "1" and an empty value are all refused.
    // The last two rows hold the same kinds of fault in opposite order, and the message is that of
    // whichever comes first in the query.
    const Case cases[] = {
        {"", nullptr, std::nullopt},
        {"visible=true&days=3", nullptr, true},
        {"visible=false", nullptr, false},
        {"Visible=1", nullptr, std::nullopt},  // another key, ignored
        {"visible=1", "invalid value for `visible`: expected `true` or `false`", {}},
        {"visible=TRUE", "invalid value for `visible`: expected `true` or `false`", {}},
        {"visible=", "invalid value for `visible`: expected `true` or `false`", {}},
        {"visible=true&visible=true", "duplicate field `visible`", {}},
        {"days=x&visible=1", "invalid float literal", {}},
        {"visible=yes&days=x", "invalid value for `visible`: expected `true` or `false`", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto read = read_satellite_pass_query(c.query);
        // The expected message also selects the alternative that the variant must hold.
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<QueryError>(read));
            EXPECT_EQ(std::get<QueryError>(read).message, c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<SatellitePassQuery>(read));
            // An absent key stays apart from an explicit false; the reader does not fill in a
            // default.
            EXPECT_EQ(std::get<SatellitePassQuery>(read).visible, c.visible);
        }
    }
    // The passes endpoint itself still ignores "visible".
    EXPECT_TRUE(std::holds_alternative<PassQuery>(read_pass_query("visible=1")));
}

// Parses the file anew at each call, so a test may change its list without affecting another.
TleList visual_catalogue() { return parse_tle_text(test_support::read_test_data("visual.tle")).entries; }

TEST(FindSatelliteOrNumber, FirstEntryByNameOrCatalogueNumber) {
    const TleList list = visual_catalogue();
    struct Case {
        const char* request;
        const char* found;  // nullptr: none
    };
    // Digits alone are read as a number, so leading zeros do not matter and "025544" is 25544. A
    // trailing blank or a sign makes the text something else, and as a name it matches nothing.
    const Case cases[] = {
        {"25544", "ISS (ZARYA)"}, {"025544", "ISS (ZARYA)"}, {"20580", "HST"},    {"zarya", "ISS (ZARYA)"},
        {"hst", "HST"},           {"25544 ", nullptr},       {"+25544", nullptr}, {"99999", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto found = find_satellite_or_number(list, c.request);
        // Ends the test on a mismatch before the result is dereferenced.
        ASSERT_EQ(found.has_value(), c.found != nullptr);
        if (found) {
            EXPECT_EQ(found->name, c.found);
        }
    }
    // Names repeat: the number tells them apart, the name finds the first.
    TleList twins = list;
    // Looked up in the original list, so inserting into the copy cannot disturb the result while
    // it is being read.
    const auto hst = find_satellite_or_number(list, "HST");
    twins.insert(twins.begin(), *hst);
    // The first entry now has the name of the ISS but the elements and the number of HST, 20580.
    twins.front().name = "ISS (ZARYA)";
    // By name the search stops at the renamed entry in front; by number it passes over that entry
    // and reaches the real one.
    EXPECT_EQ(find_satellite_or_number(twins, "ZARYA")->satellite.elements().catalog_number, 20580);
    EXPECT_EQ(find_satellite_or_number(twins, "25544")->satellite.elements().catalog_number, 25544);
}

// 2026-08-22T12:00:00Z, within a day of the epochs of tests/data/visual.tle.
system_clock::time_point august_2026() { return system_clock::time_point(std::chrono::seconds(1787400000)); }

// Answers both satellite endpoints in process, with the clock fixed at august_2026, a one-thread
// pool and the real catalogue file.
struct SatelliteRun {
    // Declared first and so destroyed last: the pool joins its thread before the io_context goes
    // away.
    asio::io_context io;
    asio::thread_pool compute{1};
    TleCatalog tles = std::make_shared<FairRwLock<TleList>>(visual_catalogue());
    // Shared with the passes request, so a test can read the number of predictions after the
    // answer. The position request is not given it.
    std::shared_ptr<ApiMetrics> metrics = std::make_shared<ApiMetrics>();

    http::Response now(std::string name) {
        return test_support::run_to_completion(io, answer_satellite({.tles = tles,
                                                                     .name = std::move(name),
                                                                     .observer = core::Observer::atlanta(),
                                                                     .lane = compute.get_executor(),
                                                                     .now = &august_2026}));
    }
    // A lane made from the executor alone, with neither job slots nor a question whether the
    // client has gone.
    http::Response passes(std::string name, SatellitePassQuery query) {
        return passes_on(compute.get_executor(), std::move(name), query);
    }
    // Takes the lane from the caller, so a test can limit the slots or pretend that the client has
    // left.
    http::Response passes_on(ComputeLane lane, std::string name, SatellitePassQuery query) {
        return test_support::run_to_completion(io, answer_satellite_passes({.tles = tles,
                                                                            .name = std::move(name),
                                                                            .observer = core::Observer::atlanta(),
                                                                            .metrics = metrics,
                                                                            .lane = std::move(lane),
                                                                            .now = &august_2026},
                                                                           query));
    }
};

std::string body(const http::Response& response) { return std::get<std::string>(response.body); }

TEST(AnswerSatellite, WhereTheEntryFoundByNumberIsAtTheClocksInstant) {
    SatelliteRun run;
    // Asked for by number, while the expected document is built from the entry found by name, so
    // both ways must lead to the same entry.
    const http::Response response = run.now("25544");
    ASSERT_EQ(response.status, http::Status::ok);
    EXPECT_EQ(response.headers[http::Field::content_type], "application/json");
    const TleList list = visual_catalogue();
    // Uses the same observer and instant as the request. A handler that read another clock would
    // give a different position and age.
    const SatelliteNow expected =
        satellite_now(*find_satellite(list, "zarya"), core::Observer::atlanta(), august_2026());
    EXPECT_EQ(body(response), satellite_document(expected));

    // The position agrees with the core's own propagation; the epoch is the element set's.
    const auto altaz = std::get<core::AltAz>(core::propagate_satellite(
        find_satellite(list, "zarya")->satellite, core::Observer::atlanta(), core::Time::from_epoch(august_2026())));
    // The position is optional; without this check the lines below could dereference an empty one.
    ASSERT_TRUE(expected.position);
    // The document rounds to a tenth, so the finer comparison is made on the unrounded values.
    EXPECT_NEAR(expected.position->altitude_deg, altaz.altitude_deg, 1e-9);
    EXPECT_NEAR(expected.position->azimuth_deg, altaz.azimuth_deg, 1e-9);
    // A plausibility check: the distance to the observer cannot be less than the height of the
    // orbit, which for the ISS is a little over 400 km.
    EXPECT_GT(expected.position->range_km, 400.0);
    // Epoch 26234.50053383: 2026-08-22T12:00:46.12Z, 46.12 s after the clock.
    EXPECT_NE(body(response).find(R"j("epoch_utc":"2026-08-22T12:00:46Z")j"), std::string::npos);
    // The epoch lies after the clock, so the age is negative: the fraction 0.00053383 of a day
    // times 86400 is 46.123 s. The tolerance is one millisecond, expressed in days.
    EXPECT_NEAR(expected.epoch_age_days, -46.123 / 86400.0, 1e-3 / 86400.0);

    EXPECT_EQ(body(run.now("vanguard")), R"j({"error":"'vanguard' not found"})j");
}

TEST(AnswerSatellitePasses, TheCoreDetailsFilteredWhenOnlyVisibleOnesAreWanted) {
    SatelliteRun run;
    const TleList list = visual_catalogue();
    const TleEntry iss = *find_satellite(list, "zarya");
    // Ten days and a minimum peak of 10 degrees. The queries below leave the minimum out, so this
    // also checks the default.
    const auto all = core::predict_pass_details(iss.satellite, core::Observer::atlanta(),
                                                core::Time::from_epoch(august_2026()), 10.0, 10.0);
    // The filter is applied here by hand, from the same list, and keeps the order of the passes.
    std::vector<core::PassDetails> visible;
    for (const auto& pass : all) {
        if (pass.visible) visible.push_back(pass);
    }
    // Together with the next check this makes sure that the catalogue gives passes of both kinds.
    // If all or none were visible, a filter that did nothing or dropped everything could go
    // unnoticed.
    ASSERT_FALSE(visible.empty());
    ASSERT_LT(visible.size(), all.size());

    // The last member asks for visible passes only. It has to appear in the document's header as
    // well as in the selection.
    const SatellitePassQuery only_visible{PassQuery{10.0, std::nullopt}, true};
    EXPECT_EQ(body(run.passes("iss", only_visible)),
              satellite_passes_document({"ISS (ZARYA)", 25544, "Atlanta, GA", 10.0, 10.0, true}, visible));
    const SatellitePassQuery every{PassQuery{10.0, std::nullopt}, false};
    EXPECT_EQ(body(run.passes("25544", every)),
              satellite_passes_document({"ISS (ZARYA)", 25544, "Atlanta, GA", 10.0, 10.0, false}, all));
    // One prediction for each of the two answers, whether or not its passes were filtered.
    EXPECT_EQ(run.metrics->predictions.load(), 2u);
}

// A lane whose slots are all taken by live requests refuses at once; a client that has gone has its
// work dropped before it starts, or abandoned once it asks between steps; neither is counted as a
// prediction.
TEST(ComputeLane, BusyAndAbandonedWorkAnswer503) {
    SatelliteRun run;
    // The same request is used throughout, so the different answers can only come from the lane.
    // Ten days and no minimum altitude leave the prediction with many steps at which it can be
    // interrupted.
    const SatellitePassQuery ten_days{PassQuery{10.0, 0.0}, false};
    // A single slot, so one holder is enough to fill the lane.
    const auto slots = JobSlots::make(1);
    {
        // The slot is held by this object and given back at the end of the block, before the same
        // request is tried again.
        const auto held = slots->try_take();  // another request's prediction
        ASSERT_TRUE(held);
        // The empty last argument means that this client is never reported as gone.
        const http::Response busy = run.passes_on(ComputeLane(run.compute.get_executor(), slots, {}), "iss", ten_days);
        EXPECT_EQ(busy.status, http::Status::service_unavailable);
        // The header comes from the same constant as the handler's, so a change of the waiting
        // time does not break the test.
        EXPECT_EQ(busy.headers[http::Field::retry_after], std::to_string(kBusyRetryAfterS));
        EXPECT_EQ(busy.headers[http::Field::content_type], "application/json");
        EXPECT_EQ(body(busy), R"j({"error":"too many computations waiting; try again later"})j");
    }
    // With the slot free again, the request that was just refused goes through.
    EXPECT_EQ(run.passes_on(ComputeLane(run.compute.get_executor(), slots, {}), "iss", ten_days).status,
              http::Status::ok);
    EXPECT_EQ(slots->held(), 0u) << "the slot is given back when the job ends";
    {
        // A slot held for a client that has gone does not count against a live request.
        const auto held = slots->try_take([] { return true; });
        // Taken with a check that answers "gone" at once. The only slot is occupied, yet the next
        // request must be accepted.
        ASSERT_TRUE(held);
        EXPECT_EQ(run.passes_on(ComputeLane(run.compute.get_executor(), slots, {}), "iss", ten_days).status,
                  http::Status::ok);
    }
    // The two accepted requests so far; the refused one in between added nothing.
    EXPECT_EQ(run.metrics->predictions.load(), 2u);

    // Gone before the job starts, and gone while it runs (the first question is the job's start).
    std::atomic<int> asked{0};
    // Already true at the first question, so the job is dropped before it starts.
    const core::CancelCheck gone_at_once = [] { return true; };
    // The first call makes the count 1 and answers false, so the job starts; from the second call
    // on it answers true. The counter is captured by reference, so copies of the check count
    // together, and it is atomic because the pool's thread may be the one asking.
    const core::CancelCheck gone_later = [&asked] { return ++asked > 1; };
    // Both ways of leaving must end in the same answer, whether or not the work had begun.
    for (const auto& client_gone : {gone_at_once, gone_later}) {
        const http::Response dropped =
            run.passes_on(ComputeLane(run.compute.get_executor(), slots, client_gone), "iss", ten_days);
        EXPECT_EQ(dropped.status, http::Status::service_unavailable);
        EXPECT_EQ(body(dropped), R"j({"error":"the client closed its connection"})j");
    }
    // One question is asked at the start and the second is the first to hear "gone", so a count
    // above 2 means that the check was asked again after that.
    EXPECT_GT(asked.load(), 2) << "the running prediction asked between its steps";
    EXPECT_EQ(run.metrics->predictions.load(), 2u) << "abandoned work is neither timed nor rendered";
    // Dropped and abandoned jobs give back their slot too; otherwise each client that left would
    // make the lane smaller.
    EXPECT_EQ(slots->held(), 0u);
}

// Through the route table: a position lookup is answered while every prediction thread is busy.
TEST(ComputeLane, PositionsDoNotWaitBehindPredictions) {
    // Two pools of one thread each, so blocking the first leaves exactly one thread that could
    // answer a lookup.
    asio::thread_pool predictions{1};
    asio::thread_pool lookups{1};
    std::promise<void> gate;
    // Holds the only prediction thread until the gate opens. Should the test be left earlier, the
    // gate is destroyed before the pools, which ends this wait and lets them join.
    asio::post(predictions, [released = gate.get_future().share()] { released.wait(); });

    // No snapshot of the sky is needed, so the channel starts with a null pointer and only its
    // receiving end is kept.
    const AppState state{.observer = core::Observer::atlanta(),
                         .tles = std::make_shared<FairRwLock<TleList>>(visual_catalogue()),
                         .sky_rx = make_latest_value_channel<PublishedSkyPtr>(nullptr).second,
                         .max_stars = 40};
    // Predictions get the blocked executor with eight slots, lookups the free one. The routes
    // carry no "/api" prefix here, so the targets below start at "/v1".
    const http::Router router =
        api_routes(state, ComputePools{predictions.get_executor(), JobSlots::make(8), lookups.get_executor()});
    const auto ask = [&router](std::string target) {
        // The request lives in the lambda's frame until the answer is complete, since the
        // RequestInfo points to it.
        http::Request request(http::bhttp::verb::get, target, 11);
        const http::Target parts = http::split_target(request.target());
        http::RequestInfo info{
            &request, request.method(), request.target(), parts.path, parts.query, parts.has_query, {}, {}};
        return test_support::run_to_completion(router.handle(std::move(info)));
    };
    // If the lookup were queued behind the blocked job, this call would not return, because the
    // gate opens only further down.
    const http::Response position = ask("/v1/satellites/25544");
    EXPECT_EQ(position.status, http::Status::ok);
    EXPECT_NE(body(position).find(R"j("name":"ISS (ZARYA)")j"), std::string::npos);
    // Has to come before the next request: that one needs the prediction thread and would
    // otherwise wait for it forever.
    gate.set_value();
    // Shows that the prediction lane was merely occupied and works normally once its thread is
    // free.
    EXPECT_EQ(ask("/v1/satellites/25544/passes?days=1").status, http::Status::ok);
}

}  // namespace
}  // namespace ambrelis::kiosk::api
