// The passes endpoint in process: name matching, the answers, and where the prediction runs.
#include <utility>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "support/test_data.hpp"

#include "support/run_to_completion.hpp"

#include "api/passes.hpp"
#include "api/passes_document.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk::api {
namespace {

namespace asio = boost::asio;
using std::chrono::system_clock;

// 2026-08-22T12:00:00Z, within a day of the epochs of tests/data/visual.tle.
system_clock::time_point august_2026() { return system_clock::time_point(std::chrono::seconds(1787400000)); }
// One day before the Unix epoch, so a count of seconds since 1970 would be negative. It is a
// function, like august_2026, because the requests take the clock as a callable and the tests pass
// its address.
system_clock::time_point before_1970() { return system_clock::time_point(std::chrono::seconds(-86400)); }

// The text ends in a newline, so the next entry's name starts on a line of its own when entries
// are joined.
const std::string kIssLines =
    "1 25544U 98067A   26234.50053383  .00009133  00000+0  17025-3 0  9997\n"
    "2 25544  51.6331 331.8814 0007668  72.6488 287.5339 15.49570248582031\n";

// Entries with the given names, all carrying the ISS set.
TleList entries_named(const std::vector<std::string>& names) {
    // Each name becomes a three-line entry: the name, then the two element lines. The entries come
    // back in the order of the names and differ in nothing else, so a test can only tell them
    // apart by name.
    std::string text;
    for (const auto& name : names) text += name + "\n" + kIssLines;
    return parse_tle_text(text).entries;
}

TleList visual_catalogue() { return parse_tle_text(test_support::read_test_data("visual.tle")).entries; }

TEST(FindSatellite, FirstEntryWhoseLowerCasedNameContainsTheLowerCasedRequest) {
    // Order matters here: both "ISS (ZARYA)" and "ISS DEB" contain "iss", and the cases expect the
    // earlier one. A request reaches the second only with text that the first lacks, such as "s
    // d".
    const TleList list = entries_named({"ISS (ZARYA)", "ISS DEB", "CSS (TIANHE)",
                                        "\u0393\u039B\u03A9\u03A3\u03A3\u0391", "K\u00D6LN-SAT", "\u0130ZMIR"});
    // Stops here if the parser drops or merges an entry; otherwise a missing match below could be
    // blamed on the search.
    ASSERT_EQ(list.size(), 6u);
    struct Case {
        const char* request;
        const char* found;  // nullptr: none
    };
    const Case cases[] = {
        {"iss", "ISS (ZARYA)"},
        {"ISS", "ISS (ZARYA)"},
        {"zarya", "ISS (ZARYA)"},
        {"ISS (ZARYA)", "ISS (ZARYA)"},
        {"s d", "ISS DEB"},
        {"Tianhe)", "CSS (TIANHE)"},
        {"\u03C9\u03C3\u03C3", "\u0393\u039B\u03A9\u03A3\u03A3\u0391"},  // Greek, both sides lower-cased
        {"k\u00F6ln", "K\u00D6LN-SAT"},
        {"\u0130zmir", "\u0130ZMIR"},
        {"izmir", nullptr},  // "İ" lower-cases to "i" plus a combining dot
        {"zarya ", nullptr},
        {"vanguard", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto found = find_satellite(list, c.request);
        // Compares presence first and ends the test on a mismatch, so the name is read only when
        // both sides have one.
        ASSERT_EQ(found.has_value(), c.found != nullptr);
        if (found) {
            EXPECT_EQ(found->name, c.found);
        }
    }
    // An empty list gives no match.
    EXPECT_FALSE(find_satellite({}, "iss"));
}

// Runs answer_passes on a private io_context with a one-thread compute pool.
struct PassesRun {
    // Declared before the pool, so it is destroyed after it: the pool's destructor joins its
    // thread while the io_context still exists.
    asio::io_context io;
    // With a single thread, one blocking job is enough to hold back every later job in the pool.
    asio::thread_pool compute{1};
    TleCatalog tles;

    explicit PassesRun(TleList list) : tles(std::make_shared<FairRwLock<TleList>>(std::move(list))) {}

    SatelliteRequest request(std::string name, WallClock now) {
        return {.tles = tles,
                .name = std::move(name),
                .observer = core::Observer::atlanta(),
                .lane = compute.get_executor(),
                .now = now};
    }
    // Only queues the request. Nothing of it runs until the test polls or runs io, which lets a
    // test stop between its steps.
    std::future<http::Response> start(std::string name, PassQuery query, WallClock now = &august_2026) {
        return asio::co_spawn(io, answer_passes(request(std::move(name), now), query), asio::use_future);
    }
    // Drives io itself until the response is there, for tests that do not care about the steps in
    // between.
    http::Response answer(std::string name, PassQuery query = {}, WallClock now = &august_2026) {
        return test_support::run_to_completion(io, answer_passes(request(std::move(name), now), query));
    }
};

// std::get throws when the body holds another alternative, so a response of the wrong kind fails
// the test instead of comparing as an empty text.
std::string body(const http::Response& response) { return std::get<std::string>(response.body); }

TEST(AnswerPasses, PredictsForTheMatchedEntryWithTheBoundedQueryFromTheClock) {
    const TleList list = visual_catalogue();
    PassesRun run(list);
    // Both values lie outside the bounds: 0.5 days is raised to 1.0 and a minimum of -3.0 to 0.0.
    // The expected document below is built with the bounded values, in its header as well as in
    // its prediction.
    const http::Response response = run.answer("iss", PassQuery{0.5, -3.0});
    ASSERT_EQ(response.status, http::Status::ok);
    EXPECT_EQ(response.headers[http::Field::content_type], "application/json");

    const auto entry = find_satellite(list, "iss");
    ASSERT_TRUE(entry);
    // The same prediction made directly in the core, from the same entry, observer and instant.
    const auto passes = core::predict_passes(entry->satellite, core::Observer::atlanta(),
                                             core::Time::from_epoch(august_2026()), 1.0, 0.0);
    // Without at least one pass, two empty lists would compare equal and the test would show
    // nothing.
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(body(response), passes_document(1.0, 0.0, "Atlanta, GA", "ISS (ZARYA)", passes));
}

TEST(AnswerPasses, NotFoundEmptyCatalogueAndAClockBefore1970) {
    PassesRun empty({});
    http::Response response = empty.answer("ISS");
    EXPECT_EQ(response.status, http::Status::not_found);
    EXPECT_EQ(response.headers[http::Field::content_type], "application/json");
    // The message repeats the name as it was requested; it is not lower-cased for the search and
    // then echoed in that form.
    EXPECT_EQ(body(response), R"j({"error":"'ISS' not found"})j");

    PassesRun run(entries_named({"ISS (ZARYA)"}));
    EXPECT_EQ(body(run.answer("Vanguard \u00C4")), "{\"error\":\"'Vanguard \u00C4' not found\"}");

    // The name matches this time, so the handler goes on to read the clock, and the failure is
    // answered as plain text where the 404 above was JSON.
    response = run.answer("iss", {}, &before_1970);
    EXPECT_EQ(response.status, http::Status::internal_server_error);
    EXPECT_EQ(response.headers[http::Field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(body(response), kClockBefore1970Text);
    // Without a match the clock is not needed.
    EXPECT_EQ(run.answer("vanguard", {}, &before_1970).status, http::Status::not_found);
}

asio::awaitable<void> replace_list(TleCatalog tles, TleList list) {
    // Suspends the coroutine, not the thread, until the write lock is granted. The guard is
    // released when the coroutine ends, so the new list is in place by the time the swap's future
    // is ready.
    auto guard = co_await tles->write();
    *guard = std::move(list);
}

TEST(AnswerPasses, PredictsOnTheComputePoolAfterReleasingTheCatalogue) {
    PassesRun run(entries_named({"ISS (ZARYA)"}));
    // Occupy the pool's only thread so the prediction has to wait in its queue.
    std::promise<void> gate;
    // The gate is declared after run and so destroyed before it. If an assertion leaves the test
    // early, the abandoned promise makes the shared future ready, the job ends, and the pool can
    // join its thread instead of hanging.
    asio::post(run.compute, [released = gate.get_future().share()] { released.wait(); });

    auto answer = run.start("iss", PassQuery{1.0, 10.0});
    // poll() runs what is ready and returns. run() would block here, because the pending request
    // counts as outstanding work and cannot finish before the gate opens.
    run.io.poll();  // the request matches, copies the entry and waits for the pool
    // The catalogue is free: a swap goes through while the prediction is still pending.
    auto swap = asio::co_spawn(run.io, replace_list(run.tles, {}), asio::use_future);
    run.io.poll();
    // A zero wait only asks for the state. The swap must be done already: had the request kept its
    // read lock while waiting for the pool, the writer would still be queued.
    ASSERT_EQ(swap.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    // Frees the pool's thread. The prediction then runs and resumes the request on io, and run()
    // returns once that is finished, so get() does not have to wait.
    gate.set_value();
    run.io.run();
    const http::Response response = answer.get();
    EXPECT_EQ(response.status, http::Status::ok);
    EXPECT_NE(body(response).find(R"j("satellite":"ISS (ZARYA)")j"), std::string::npos);  // the copied entry
    EXPECT_EQ(body(run.answer("iss")), R"j({"error":"'iss' not found"})j");               // the new list
}

}  // namespace
}  // namespace ambrelis::kiosk::api
