/*
 * Drives the TLE refresh loop through replaceable effects, so that hours of waiting pass in an
 * instant and no network is needed. A `Script` holds the prepared download results: the fetch
 * effect takes the next one, the loop updates catalogue, cache and status, and the pause effect
 * records the delay asked for and the names then held. When the script is empty the pause throws,
 * which ends the loop and lets `io.run()` return. The pacing rules and the cache file are tested
 * directly, without the loop, and one test runs the real loop on a local file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "sky/tle_cache.hpp"
#include "sky/tle_loop.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;
using std::chrono::seconds;

TEST(TlePacing, PauseBeforeTheNextAttempt) {
    constexpr std::uint64_t kHuge = UINT64_MAX;
    // 3,153,600,000 seconds, the upper limit of a pause. The `LL` is needed because the product
    // does not fit a 32-bit int.
    const seconds century{100LL * 365 * 24 * 3600};
    const seconds two_hours{7200};
    const TlePacing remote6{6, two_hours};
    const TlePacing remote1{1, two_hours};
    const TlePacing file6{6, seconds(60)};
    const TlePacing file0{0, seconds(60)};
    const TlePacing mirror0{0, seconds(600)};  // a floor of 10 minutes
    // The third member marks the operator's own mirror, for which refusals follow gentler rules.
    const TlePacing own_mirror{6, seconds(300), true};
    const TlePacing huge{kHuge, two_hours};

    struct SuccessCase {
        TlePacing pacing;
        seconds expected;
    };
    // After a success the longer of refresh period and floor counts: 6 h beats 2 h and gives
    // 21600, 1 h loses to the floor and gives 7200, a period of 0 leaves the floor. The largest
    // number of hours would overflow when turned into seconds and must end at the century.
    for (const SuccessCase& c :
         {SuccessCase{remote6, seconds(21600)}, SuccessCase{remote1, two_hours}, SuccessCase{file0, seconds(60)},
          SuccessCase{mirror0, seconds(600)}, SuccessCase{huge, century}}) {
        EXPECT_EQ(pause_after_success(c.pacing), c.expected) << c.pacing.refresh_hours;
    }

    struct NoAnswerCase {
        TlePacing pacing;
        std::uint32_t failures;
        seconds expected;
    };
    // Without an answer the pause is 60 s x 2^(failures - 1), cut to the refresh period. For a
    // period of 1 h the sixth failure gives 60 x 32 = 1920, while the seventh would give 3840 and
    // is cut to 3600. The floor plays no part here. Failure counts up to the largest 32-bit value
    // must not overflow the shift.
    const NoAnswerCase no_answer[] = {
        {remote6, 1, seconds(60)},  // the network is not up yet: one minute, whatever the floor
        {remote6, 2, seconds(120)},
        {remote6, 3, seconds(240)},
        {remote6, 9, seconds(15360)},   // 60 s x 2^8
        {remote6, 10, seconds(21600)},  // 60 s x 2^9 would pass the period
        {remote6, UINT32_MAX, seconds(21600)},
        {remote1, 6, seconds(1920)},
        {remote1, 7, seconds(3600)},
        {file0, 1, seconds(60)},
        {file0, 5, seconds(960)},   // the back-off goes on with a period of 0 ...
        {file0, 7, seconds(3600)},  // ... up to an hour
        {file0, UINT32_MAX, seconds(3600)},
        {huge, 3, seconds(240)},
        {huge, 40, century},
    };
    for (const auto& c : no_answer) {
        EXPECT_EQ(pause_after_no_answer(c.pacing, c.failures), c.expected)
            << "refresh_hours=" << c.pacing.refresh_hours << " failures=" << c.failures;
    }

    struct RefusalCase {
        TlePacing pacing;
        bool insistent;
        std::optional<seconds> retry_after;
        seconds expected;
    };
    // After a refusal the longest of the values that apply wins: period, floor, Retry-After, and
    // two hours when the source insists. With the 6 h period a Retry-After of 3600 changes
    // nothing, but 86400 does. For the operator's own mirror neither the period nor the two hours
    // apply, so its floor of 300 s beats a Retry-After of 60. The century caps even what a server
    // asks for.
    const RefusalCase refusals[] = {
        {remote6, false, std::nullopt, seconds(21600)},  // no retry before the next regular refresh
        {remote1, false, std::nullopt, two_hours},
        {mirror0, false, std::nullopt, seconds(600)},
        {mirror0, true, std::nullopt, two_hours},         // 403 or 429: two hours at least
        {own_mirror, false, std::nullopt, seconds(300)},  // the operator's mirror: its floor only
        {own_mirror, true, seconds(60), seconds(300)},
        {own_mirror, true, seconds(3600), seconds(3600)},
        {remote6, true, seconds(3600), seconds(21600)},
        {remote6, true, seconds(86400), seconds(86400)},  // a longer Retry-After wins
        {file6, true, seconds(10LL * century.count()), century},
    };
    for (const auto& c : refusals) {
        EXPECT_EQ(pause_after_refusal(c.pacing, c.insistent, c.retry_after), c.expected)
            << "refresh_hours=" << c.pacing.refresh_hours << " insistent=" << c.insistent;
    }
}

TEST(TlePacing, FloorOfTheSource) {
    const seconds two_hours{7200};
    EXPECT_EQ(min_interval_for("https://celestrak.org/NORAD/elements/gp.php?GROUP=visual&FORMAT=csv", std::nullopt),
              two_hours);
    // The scheme is recognised in any letter case; the upper-case file address below is the
    // counterpart.
    EXPECT_EQ(min_interval_for("HTTP://mirror.local/tle", std::nullopt), two_hours);
    // The configured floor is given in minutes: 5 gives 300 s, 0 is lifted to one minute, and the
    // largest value is cut to a century where the multiplication by 60 would overflow.
    EXPECT_EQ(min_interval_for("http://kiosk-1.local:3000/api/v1/tle", 5), seconds(300));
    EXPECT_EQ(min_interval_for("http://kiosk-1.local:3000/api/v1/tle", 0), seconds(60)) << "never under a minute";
    EXPECT_EQ(min_interval_for("file:///var/lib/ambrelis/visual.tle", std::nullopt), seconds(60));
    EXPECT_EQ(min_interval_for("FILE:///x", 600), seconds(60)) << "the configured floor is for remote sources";
    EXPECT_EQ(min_interval_for("http://h/x", UINT64_MAX), seconds(100LL * 365 * 24 * 3600));
    // A source counts as the operator's own mirror when it is remote and a floor was configured
    // for it; neither of the two is enough alone.
    EXPECT_TRUE(pacing_for("http://kiosk-1.local:3000/api/v1/tle", 6, 5).own_mirror);
    EXPECT_FALSE(pacing_for("https://celestrak.org/NORAD/elements/gp.php?GROUP=visual", 6, std::nullopt).own_mirror);
    EXPECT_FALSE(pacing_for("file:///var/lib/ambrelis/visual.tle", 6, 5).own_mirror);
}

// Two real element sets under short names, so that a test can tell from the names which download
// the catalogue holds. They are kept as text because the cache and the status report hand the text
// on as it was received.
const std::string kA =
    "A\n1 00694U 63047A   26234.64151817  .00001491  00000+0  17122-3 0  9999\n"
    "2 00694  30.3542 347.7243 0545395 103.6058 262.5860 14.12620354155101\n";
const std::string kB =
    "B\n1 00733U 64002A   26234.29953053  .00000109  00000+0  55846-4 0  9999\n"
    "2 00733  99.1154 256.5968 0033608 135.0798 225.3113 14.34087655262031\n";

TleList entries(const std::string& text) { return parse_tle_text(text).entries; }
// The validators stay empty, as from a source that sends none.
FetchedTles fetched(const std::string& text) { return {entries(text), text, {}, ElementSetFormat::tle}; }

// Keeps the order of the list, so comparisons with it also check the order.
std::vector<std::string> names_in(const TleList& list) {
    std::vector<std::string> names;
    for (const auto& entry : list) names.push_back(entry.name);
    return names;
}

// Scripted downloads, and what the loop did after each attempt.
struct Script {
    // Used up from the front, one result for each attempt. What is left at the end shows how many
    // attempts were not made.
    std::deque<FetchResult> downloads;
    std::vector<std::string> urls;
    std::vector<Validators> validators_sent;
    // Filled together with `names_at_pause`: entry i of both belongs to the same pause.
    std::vector<seconds> pauses;
    std::vector<std::vector<std::string>> names_at_pause;
};

// Thrown out of the loop to end it. The tests spawn the loop with `detached`, which drops the
// exception, so the context runs out of work and `io.run()` returns normally.
struct EndOfScript : std::runtime_error {
    EndOfScript() : std::runtime_error("end of script") {}
};

// The arguments are taken by value because a coroutine's frame must own what it uses after its
// caller has moved on. `script` is a pointer and has to outlive the run.
asio::awaitable<FetchResult> scripted_fetch(Script* script, std::string url, Validators validators) {
    script->urls.push_back(url);
    script->validators_sent.push_back(std::move(validators));
    // Needs a result to be there: `recorded_pause` ends the loop once the script is empty, so no
    // attempt is made on an empty queue.
    FetchResult next = std::move(script->downloads.front());
    script->downloads.pop_front();
    co_return next;
}

// Returns without waiting, so a pause of six hours costs nothing.
asio::awaitable<void> recorded_pause(Script* script, TleCatalog tles, seconds delay) {
    script->pauses.push_back(delay);
    {
        // The inner braces release the read lock before the coroutine returns or throws; the loop
        // needs the write lock for its next swap.
        auto list = co_await tles->read();
        script->names_at_pause.push_back(names_in(*list));
    }
    // Checked after the recording, so the effect of the last download is still noted before the
    // loop ends.
    if (script->downloads.empty()) throw EndOfScript();
}

asio::awaitable<std::optional<RestoredTles>> ready_cache(std::string text,
                                                         std::chrono::system_clock::time_point written,
                                                         Validators validators = {}) {
    // Entries and text come from the same string, as they would from a file that was read and
    // parsed. `written` is the time the loop reports for a list it has not downloaded itself.
    co_return RestoredTles{entries(text), text, written, std::move(validators)};
}

// Drops the validators; the tests that use it compare the stored texts alone.
asio::awaitable<void> record_text(std::vector<std::string>* stored, std::string text, Validators) {
    stored->push_back(std::move(text));
    co_return;
}

// A remote source with a refresh period of 6 hours.
const TlePacing kSixHours{6, seconds(7200)};

// The two empty effects at the end are `restore` and `store`: the loop must work without a cache.
// Tests of the cache fill them in afterwards. The catalogue handle is captured by value, the
// script by pointer.
TleLoopEffects scripted_effects(Script* script, TleCatalog tles) {
    return {[script](std::string url, Validators validators) {
                return scripted_fetch(script, std::move(url), std::move(validators));
            },
            [script, tles](seconds delay) { return recorded_pause(script, tles, delay); },
            {},
            {}};
}

TEST(TleLoop, SwapsOnSuccessKeepsTheListOnFailureAndBacksOff) {
    Script script;
    // Five attempts: a success pauses for the 6 h period, the two failures after it for 60 s and
    // 120 s. The next success starts the count again, so the last failure is back at 60 s. The
    // list changes at the two successes and at no other attempt.
    script.downloads.push_back(fetched(kA + kB));
    script.downloads.push_back(FetchFailure{"Could not resolve host: example.invalid"});
    // An error text with a line break. Written as it is, it would put a second line of its own
    // into the log, so the log must show the break as a backslash and an n.
    script.downloads.push_back(FetchFailure{"line1\nforged"});
    script.downloads.push_back(fetched(kB));
    script.downloads.push_back(FetchFailure{"timed out"});
    auto tles = make_tle_catalog();

    asio::io_context io;
    log::init_from_env();
    testing::internal::CaptureStdout();
    asio::co_spawn(io, run_tle_loop("https://example.invalid/tle", kSixHours, tles, scripted_effects(&script, tles)),
                   asio::detached);
    io.run();
    const std::string log_text = testing::internal::GetCapturedStdout();

    // The loop hands the address to the fetch unchanged at every attempt, after failures too.
    EXPECT_EQ(script.urls, std::vector<std::string>(5, "https://example.invalid/tle"));
    EXPECT_EQ(script.pauses,
              (std::vector<seconds>{seconds(21600), seconds(60), seconds(120), seconds(21600), seconds(60)}));
    using Names = std::vector<std::string>;
    EXPECT_EQ(script.names_at_pause, (std::vector<Names>{{"A", "B"}, {"A", "B"}, {"A", "B"}, {"B"}, {"B"}}));
    EXPECT_NE(log_text.find("INFO ambrelis_pi_kiosk: TLEs refreshed count=2\n"), std::string::npos) << log_text;
    EXPECT_NE(log_text.find("TLEs refreshed count=1\n"), std::string::npos);
    EXPECT_NE(
        log_text.find("ERROR ambrelis_pi_kiosk: TLE fetch failed error=\"Could not resolve host: example.invalid\"\n"),
        std::string::npos);
    EXPECT_NE(log_text.find("TLE fetch failed error=\"line1\\nforged\"\n"), std::string::npos) << "escaped";
}

// Runs the loop until its script ends (or it stops by itself) and returns what it logged.
std::string run_logged(TlePacing pacing, TleCatalog tles, TleLoopEffects effects, TleSourceStatusPtr status = nullptr) {
    asio::io_context io;
    log::init_from_env();
    testing::internal::CaptureStdout();
    // The address is a dummy: the scripted fetch records it and connects to nothing.
    asio::co_spawn(io, run_tle_loop("u", pacing, std::move(tles), std::move(effects), std::move(status)),
                   asio::detached);
    io.run();
    return testing::internal::GetCapturedStdout();
}

// The kind `refused` sets these apart from a `FetchFailure` that has a message alone, which the
// loop treats as no answer and retries after a minute.
FetchFailure refusal(int status, std::optional<seconds> retry_after = std::nullopt) {
    return FetchFailure{"HTTP status " + std::to_string(status), FailureKind::refused, status, retry_after};
}

// A source that says no is asked again at the next regular refresh at the soonest (2 hours at least
// after a 403), a success in between starts the count again, and the third refusal in a row ends
// the downloads for good: logged once, shown in the status, the list held kept.
TEST(TleLoop, RefusalsWaitForTheNextRefreshAndTheThirdInARowStopsTheDownloads) {
    Script script;
    // Refusals 403 and 503 come before the "not modified", which counts as a success and clears
    // the count. After it 404, 429 and 403 follow one another without a break, and the third of
    // them ends the loop.
    script.downloads.push_back(fetched(kA));
    script.downloads.push_back(refusal(403));
    script.downloads.push_back(FetchFailure{"Connection refused"});
    script.downloads.push_back(refusal(503, seconds(86400)));
    script.downloads.push_back(NotModified{});
    script.downloads.push_back(refusal(404));
    script.downloads.push_back(refusal(429));
    script.downloads.push_back(refusal(403));
    script.downloads.push_back(fetched(kB));  // never asked for
    auto tles = make_tle_catalog();
    auto status = std::make_shared<TleSourceStatus>("https://example.invalid/tle");

    asio::io_context io;
    log::init_from_env();
    testing::internal::CaptureStdout();
    // The 1 h period lies under the 2 h floor, so the ordinary pauses show as 7200.
    const TlePacing one_hour{1, seconds(7200)};
    asio::co_spawn(io, run_tle_loop("u", one_hour, tles, scripted_effects(&script, tles), status), asio::detached);
    io.run();
    const std::string log_text = testing::internal::GetCapturedStdout();

    // Seven pauses for eight attempts, as the loop returns after the third refusal in a row
    // without pausing again. The 60 s belong to the refused connection, which is no answer and so
    // follows the short back-off; 86400 is the Retry-After sent with the 503.
    EXPECT_EQ(script.pauses, (std::vector<seconds>{seconds(7200), seconds(7200), seconds(60), seconds(86400),
                                                   seconds(7200), seconds(7200), seconds(7200)}));
    EXPECT_EQ(script.urls.size(), 8u);
    EXPECT_EQ(script.downloads.size(), 1u) << "no attempt after the third refusal in a row";
    EXPECT_EQ(script.names_at_pause.back(), std::vector<std::string>{"A"}) << "the list held stays";
    const auto stopped_at =
        log_text.find("ERROR ambrelis_pi_kiosk: TLE downloads stopped refusals=3 error=\"HTTP status 403\" check=");
    EXPECT_NE(stopped_at, std::string::npos) << log_text;
    // The phrase starts 29 characters into the match, so searching from 40 on skips the line
    // already found and would find just a second one.
    EXPECT_EQ(log_text.find("downloads stopped", stopped_at + 40), std::string::npos) << "logged once";

    const TleSourceReport report = status->report();
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.refusals_in_a_row, 3u);
    // No attempt is planned any more, which the status must show as no time at all and not as the
    // last one planned.
    EXPECT_EQ(report.next_attempt, std::nullopt);
    EXPECT_EQ(report.downloads_ok, 1u);
    EXPECT_EQ(report.downloads_not_modified, 1u);
    // The five refusals and the refused connection. Together with one success and one "not
    // modified" that makes the eight attempts.
    EXPECT_EQ(report.downloads_failed, 6u);
    EXPECT_EQ(report.count, 1u);
}

// A kiosk that reads another kiosk's mirror is not turned away for good: the mirror answers 503
// until it holds sets itself, however long the fleet takes to boot.
TEST(TleLoop, RefusalsOfTheOperatorsOwnMirrorNeverStopTheDownloads) {
    Script script;
    // Five in a row, more than the three that end the downloads from another source. Each waits
    // for the mirror's floor of 300 s, not for the 6 h period, so a booting fleet gets its sets
    // soon; the success then returns to 21600.
    for (int i = 0; i < 5; ++i) script.downloads.push_back(refusal(503));
    script.downloads.push_back(fetched(kA));
    auto tles = make_tle_catalog();
    const std::string log_text = run_logged(TlePacing{6, seconds(300), true}, tles, scripted_effects(&script, tles));
    std::vector<seconds> expected(5, seconds(300));
    expected.push_back(seconds(21600));
    EXPECT_EQ(script.pauses, expected);
    EXPECT_EQ(log_text.find("downloads stopped"), std::string::npos) << log_text;
    EXPECT_EQ(script.names_at_pause.back(), std::vector<std::string>{"A"});
}

// The validators of the list held go with every attempt: from the cache at first, then from each
// new text. "Not modified" keeps the list and stores nothing.
TEST(TleLoop, AsksWithTheValidatorsOfTheListHeldAndKeepsItWhenNotModified) {
    // Three different pairs are in play: one from the cache, one from the new text and one sent
    // along with a "not modified". The record of what was sent shows which pair the loop held at
    // each attempt.
    const Validators cached{"\"c\"", ""};
    const Validators fresh{"\"f\"", "Wed, 16 Dec 2026 04:00:00 GMT"};
    Script script;
    script.downloads.push_back(NotModified{});
    script.downloads.push_back(FetchedTles{entries(kB), kB, fresh});
    // A "not modified" may bring new validators. They replace the ones held, while the empty
    // answer at the start of the script leaves the old ones in place.
    script.downloads.push_back(NotModified{Validators{"\"g\"", ""}});
    script.downloads.push_back(refusal(500));
    auto tles = make_tle_catalog();
    std::vector<std::string> stored;
    TleLoopEffects effects = scripted_effects(&script, tles);
    const auto written = std::chrono::system_clock::now() - std::chrono::hours(1);
    effects.restore = [written, cached]() { return ready_cache(kA, written, cached); };
    effects.store = [&stored](std::string text, Validators validators) {
        return record_text(&stored, std::move(text), std::move(validators));
    };
    auto status = std::make_shared<TleSourceStatus>("https://example.invalid/tle");

    const std::string log_text = run_logged(kSixHours, tles, std::move(effects), status);

    // Attempt 1 sends the cache's pair. Attempt 2 sends it again, since the first answer brought
    // none. Attempt 3 sends the pair of the new text, and attempt 4 the one that came with the
    // second "not modified".
    EXPECT_EQ(script.validators_sent, (std::vector<Validators>{cached, cached, fresh, Validators{"\"g\"", ""}}));
    using Names = std::vector<std::string>;
    EXPECT_EQ(script.names_at_pause, (std::vector<Names>{{"A"}, {"B"}, {"B"}, {"B"}}));
    // One text stored for four attempts: restoring the cache does not write it back, and neither
    // "not modified" nor the refusal writes anything.
    EXPECT_EQ(stored, std::vector<std::string>{kB});
    // Four pauses for four attempts: a cache one hour old does not put off the first download. The
    // refusal with status 500 waits for the regular period like the others.
    EXPECT_EQ(script.pauses, (std::vector<seconds>(4, seconds(21600))));
    EXPECT_NE(log_text.find("INFO ambrelis_pi_kiosk: TLEs not modified\n"), std::string::npos) << log_text;
    const TleSourceReport report = status->report();
    EXPECT_EQ(report.downloads_not_modified, 2u);
    EXPECT_EQ(report.downloads_ok, 1u);
    EXPECT_FALSE(report.stopped);
}

// kA's set under other names: a list of any length.
std::string named_sets(std::initializer_list<const char*> names) {
    // Replaces the name line and keeps the rest: the cut starts at the first line break, so that
    // break ends the new name. The sets differ in name alone, and the tests rely on the list
    // keeping all of them.
    std::string text;
    for (const char* name : names) text += name + kA.substr(kA.find('\n'));
    return text;
}

// A download that holds fewer than half the sets of the list downloaded before is kept aside: the
// list and the cache stay until the next download agrees. A list read from the cache at start is
// replaced at once: restarting is how an operator accepts a much smaller list.
TEST(TleLoop, AListThatShrinksByHalfWaitsForTheNextDownloadToAgree) {
    const std::string four = named_sets({"P", "Q", "R", "S"});
    const std::string two = named_sets({"P", "Q"});
    const std::string one = named_sets({"P"});
    Script script;
    script.downloads.push_back(fetched(four));
    script.downloads.push_back(fetched(one));   // kept aside
    script.downloads.push_back(fetched(four));  // the source is whole again
    // The full list in between has cancelled the small one kept aside earlier. If that one were
    // still remembered, this download would agree with it and be taken one attempt too early.
    script.downloads.push_back(fetched(one));   // kept aside
    script.downloads.push_back(fetched(one));   // agrees: now it is the list
    // Compared with the list now held, which has one set, not with the four from before. So a list
    // of two counts as growth and is taken at once.
    script.downloads.push_back(fetched(two));   // not less than half of one
    auto tles = make_tle_catalog();
    std::vector<std::string> stored;
    TleLoopEffects effects = scripted_effects(&script, tles);
    effects.store = [&stored](std::string text, Validators validators) {
        return record_text(&stored, std::move(text), std::move(validators));
    };
    auto status = std::make_shared<TleSourceStatus>("https://example.invalid/tle");

    const std::string log_text = run_logged(kSixHours, tles, std::move(effects), status);

    using Names = std::vector<std::string>;
    const Names all = {"P", "Q", "R", "S"};
    // Four pauses with the full list: after the first success, after each of the two downloads
    // kept aside, and after the full list came back. The small list appears at the fifth pause,
    // when a second download has confirmed it.
    EXPECT_EQ(script.names_at_pause, (std::vector<Names>{all, all, all, all, {"P"}, {"P", "Q"}}));
    // The full list is stored twice, as a success is stored even when its text is the one held
    // already.
    EXPECT_EQ(stored, (std::vector<std::string>{four, four, one, two})) << "nothing kept aside reaches the cache";
    EXPECT_NE(log_text.find("WARN ambrelis_pi_kiosk: TLE list shrank, kept aside count=1 held=4\n"), std::string::npos)
        << log_text;
    EXPECT_EQ(*status->report().text, two);

    Script restarted;
    restarted.downloads.push_back(fetched(one));
    auto restarted_tles = make_tle_catalog();
    TleLoopEffects from_cache = scripted_effects(&restarted, restarted_tles);
    const auto written = std::chrono::system_clock::now();
    // The same drop from four sets to one, but the four come from the cache. No earlier download
    // exists to compare with, so the single set is in the catalogue at the first pause.
    from_cache.restore = [written, four]() { return ready_cache(four, written); };
    asio::io_context io2;
    asio::co_spawn(io2, run_tle_loop("u", kSixHours, restarted_tles, std::move(from_cache)), asio::detached);
    io2.run();
    EXPECT_EQ(restarted.names_at_pause, (std::vector<Names>{{"P"}}));
}

// Holds the catalogue's read lock until the gate opens.
asio::awaitable<void> hold_read(TleCatalog tles, asio::steady_timer* gate, std::vector<std::string>* seen) {
    // The guard is a local of the coroutine and survives the suspension below, so the lock stays
    // held for the whole wait.
    auto list = co_await tles->read();
    boost::system::error_code ignored;
    co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    *seen = names_in(*list);
}

TEST(TleLoop, LogsTheRefreshBeforeWaitingForTheWriteLock) {
    Script script;
    script.downloads.push_back(fetched(kA));
    auto tles = make_tle_catalog();
    asio::io_context io;
    // Never expires by itself; the cancel further down opens it, and the reader ignores the error
    // this brings.
    asio::steady_timer gate(io, asio::steady_timer::time_point::max());
    // A mark that tells a reader that never ran from one that saw an empty list.
    std::vector<std::string> seen_by_reader = {"not run"};
    asio::co_spawn(io, hold_read(tles, &gate, &seen_by_reader), asio::detached);
    // Lets the reader take its lock and park before the loop is spawned. In the other order the
    // loop could swap the list first and there would be nothing to wait for.
    io.poll();

    log::init_from_env();
    testing::internal::CaptureStdout();
    asio::co_spawn(io, run_tle_loop("u", kSixHours, tles, scripted_effects(&script, tles)), asio::detached);
    // `poll()` and not `run()`: the loop is stuck behind the reader and the reader behind the
    // gate, so `run()` would not return. The capture ends while the swap is still pending, so the
    // line it holds was logged before the swap.
    io.poll();
    const std::string log_text = testing::internal::GetCapturedStdout();
    EXPECT_NE(log_text.find("TLEs refreshed count=1"), std::string::npos) << log_text;
    EXPECT_TRUE(script.pauses.empty()) << "the swap waits for the reader";

    // The reader wakes, reads the list under its lock and lets go; the loop then gets the write
    // lock, swaps and reaches its pause.
    gate.cancel();
    io.run();
    EXPECT_TRUE(seen_by_reader.empty()) << "the reader saw the old, empty list throughout";
    EXPECT_EQ(script.names_at_pause, (std::vector<std::vector<std::string>>{{"A"}}));
}

asio::awaitable<void> wait_for_entries(TleCatalog tles, std::size_t* count) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // 200 rounds of 50 ms are at most about ten seconds. After that `count` is still 0 and the
    // caller's comparison fails, rather than the test hanging.
    for (int i = 0; i < 200; ++i) {  // bounded: the download is a local file
        {
            auto list = co_await tles->read();
            *count = list->size();
        }
        if (*count != 0) co_return;
        // The inner braces above have released the read lock by now; held during the sleep, it
        // would keep the loop from ever filling the catalogue.
        timer.expires_after(std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

TEST(TleLoop, SpawnedLoopFillsTheCatalogueFromAFileSource) {
    asio::io_context io;
    // The download runs on a thread of this pool, so reading the file does not hold up the context
    // that the loop and the waiting coroutine share.
    asio::thread_pool downloads(1);
    auto tles = make_tle_catalog();
    // The one test that uses the real effects. The path is put together at compile time from the
    // test data directory; the empty string and the null option leave the optional settings unset.
    spawn_tle_loop(
        {.executor = io.get_executor(),
         .downloads = downloads.get_executor(),
         .config = TleLoopConfig{"file://" AMBRELIS_TESTDATA_DIR "/visual.tle", {6, seconds(60)}, "", std::nullopt},
         .tles = tles});
    std::size_t count = 0;
    bool waited = false;
    // Stopping the context here is what ends the test, as the loop does not return by itself. The
    // flag shows that `run()` came back because the wait had ended.
    asio::co_spawn(io, wait_for_entries(tles, &count), [&](std::exception_ptr) {
        waited = true;
        io.stop();  // the loop itself now sleeps for six hours
    });
    io.run();
    EXPECT_TRUE(waited);
    EXPECT_EQ(count, 157u);
}

}  // namespace
}  // namespace ambrelis::kiosk

namespace ambrelis::kiosk {
namespace {

// The cache's list goes in before the first download; every successful download is stored; a
// failed download stores nothing and keeps the list.
TEST(TleLoop, CachedListComesFirstAndEachSuccessfulDownloadIsStored) {
    // Failure, success, failure: the list shown at the pauses is first the cached one, then the
    // downloaded one, and the last failure changes neither list nor cache.
    Script script;
    script.downloads.push_back(FetchFailure{"Could not resolve host: example.invalid"});
    script.downloads.push_back(fetched(kB));
    script.downloads.push_back(FetchFailure{"timed out"});
    auto tles = make_tle_catalog();
    std::vector<std::string> stored;
    TleLoopEffects effects = scripted_effects(&script, tles);
    const auto written = std::chrono::system_clock::now() - std::chrono::hours(1);
    effects.restore = [written]() { return ready_cache(kA, written); };
    effects.store = [&stored](std::string text, Validators validators) {
        return record_text(&stored, std::move(text), std::move(validators));
    };
    // The address given to the status carries a user name and password, which the report must
    // leave out, as the check of `source` below shows.
    auto status = std::make_shared<TleSourceStatus>("https://user:pw@example.invalid/tle");

    asio::io_context io;
    const auto started = std::chrono::system_clock::now();
    asio::co_spawn(io, run_tle_loop("u", kSixHours, tles, std::move(effects), status), asio::detached);
    io.run();

    using Names = std::vector<std::string>;
    EXPECT_EQ(script.names_at_pause, (std::vector<Names>{{"A"}, {"B"}, {"B"}}));
    EXPECT_EQ(stored, std::vector<std::string>{kB});

    // The record follows: the last attempt failed, the run of failures began after the success.
    const TleSourceReport report = status->report();
    EXPECT_EQ(report.source, "https://example.invalid/tle");
    EXPECT_EQ(report.count, 1u);
    ASSERT_NE(report.text, nullptr);
    EXPECT_EQ(*report.text, kB);
    EXPECT_EQ(report.last_attempt_ok, false);
    EXPECT_EQ(report.last_error, "timed out");
    // The run of failures since the success is one attempt long, so its start and the last attempt
    // are the same moment. The failure before the success must not count.
    EXPECT_EQ(report.failing_since, report.last_attempt);
    ASSERT_TRUE(report.last_success && report.received && report.last_attempt && report.next_attempt);
    // The time received now belongs to the download and no longer to the cache, which was written
    // an hour earlier.
    EXPECT_EQ(report.received, report.last_success);
    EXPECT_GE(*report.last_success, started);
    EXPECT_GT(*report.last_attempt, *report.last_success);
    // The pause asked for is 60 s; one second less is allowed, as the two times need not come from
    // the same reading of the clock.
    EXPECT_GE(*report.next_attempt - *report.last_attempt, std::chrono::seconds(59)) << "one minute after a failure";
    EXPECT_EQ(report.downloads_ok, 1u);
    EXPECT_EQ(report.downloads_failed, 2u);
}

// Before any download succeeds, the cached list and its text are what the server holds.
TEST(TleLoop, CachedListIsReportedUntilADownloadSucceeds) {
    Script script;
    script.downloads.push_back(FetchFailure{"Could not resolve host: example.invalid"});
    auto tles = make_tle_catalog();
    TleLoopEffects effects = scripted_effects(&script, tles);
    const auto written = std::chrono::system_clock::now() - std::chrono::hours(1);
    effects.restore = [written]() { return ready_cache(kA + kB, written); };
    auto status = std::make_shared<TleSourceStatus>("file:/var/tle");

    asio::io_context io;
    asio::co_spawn(io, run_tle_loop("u", kSixHours, tles, std::move(effects), status), asio::detached);
    io.run();

    const TleSourceReport report = status->report();
    EXPECT_EQ(report.count, 2u);
    ASSERT_NE(report.text, nullptr);
    EXPECT_EQ(*report.text, kA + kB);
    // The age of the data is the time the cache was written, not the time it was read. A restart
    // must not make old sets look new.
    EXPECT_EQ(report.received, written);
    // Restoring the cache is no download, so there is no success to report even though the server
    // holds two sets.
    EXPECT_EQ(report.last_success, std::nullopt);
    EXPECT_EQ(report.last_error, "Could not resolve host: example.invalid");
    // With no success before it, the first failed attempt starts the run of failures.
    EXPECT_EQ(report.failing_since, report.last_attempt);
}

TEST(TleCache, WrittenTextReadsBackWithItsAgeAndReplacesTheOldFileWhole) {
    // The process id in the name keeps runs at the same time apart; removing the directory first
    // clears what a crashed run with the same id may have left.
    const auto dir = std::filesystem::temp_directory_path() / ("ambrelis-cache-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "visual.tle";

    // The second text is shorter than the first, so a file written over in place without being cut
    // would still show the end of the old one.
    ASSERT_TRUE(write_tle_cache(path, kA + kB).written());
    ASSERT_TRUE(write_tle_cache(path, kB).written());
    // The reading time is an argument, so an age of three hours needs no waiting. The checks allow
    // five seconds either way for the time between writing and this line.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(3);
    auto outcome = read_tle_cache(path, later);
    // On failure the outcome holds the reason as a string. The message after `<<` is evaluated
    // only when the check fails, so taking the string there is sound.
    ASSERT_TRUE(std::holds_alternative<CachedTles>(outcome)) << std::get<std::string>(outcome);
    const auto& cached = std::get<CachedTles>(outcome);
    EXPECT_EQ(cached.text, kB);
    EXPECT_EQ(names_in(cached.parsed.entries), std::vector<std::string>{"B"});
    EXPECT_GE(cached.age, std::chrono::seconds(3 * 3600 - 5));
    EXPECT_LE(cached.age, std::chrono::seconds(3 * 3600 + 5));
    // A write goes through a temporary file, which must be gone; with no validators given, there
    // is no file for them either, so the text is the single entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";

    // The validators come back with the text they belong to, from the source they came from.
    const Validators validators{"\"abc\"", "Wed, 16 Dec 2026 04:00:00 GMT"};
    const std::string url = "https://celestrak.org/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle";
    ASSERT_TRUE(write_tle_cache(path, kA, validators, url).written());
    // Validators are handed back when both the text and the source address match those they were
    // stored with. The next checks break one condition at a time: first another address, then a
    // changed text. Sent with the wrong text, they could bring a "not modified" for sets the
    // server does not hold.
    EXPECT_EQ(std::get<CachedTles>(read_tle_cache(path, later, url)).validators, validators);
    EXPECT_EQ(std::get<CachedTles>(read_tle_cache(path, later, "https://other.example/tle")).validators, Validators{})
        << "another source's validators are not sent";
    std::ofstream(path, std::ios::trunc) << kA << kB;  // the text replaced behind the server's back
    EXPECT_EQ(std::get<CachedTles>(read_tle_cache(path, later, url)).validators, Validators{});
    // The text is still written, but the validators are refused and the file of the earlier ones
    // goes, so no outdated pair stays beside the new text.
    ASSERT_TRUE(write_tle_cache(path, kB, Validators{"\"x\ny\"", ""}, url).written());
    EXPECT_FALSE(std::filesystem::exists(validators_path(path))) << "a value with a line break is not kept";
    EXPECT_EQ(std::get<CachedTles>(read_tle_cache(path, later, url)).validators, Validators{});
    // Leaves the path with `kB` and no validators, which the damage check and the size limit below
    // count on.
    ASSERT_TRUE(write_tle_cache(path, kB).written());

    // A cache cut short by outside damage still serves what it holds, and says what is wrong.
    std::ofstream(dir / "cut.tle") << kA << kB.substr(0, kB.size() - 10);
    // The last ten characters, line break included, are missing from the second set. The first set
    // is whole and must survive; the damage is a note beside the result and not a failure.
    const auto cut = std::get<CachedTles>(read_tle_cache(dir / "cut.tle", later));
    EXPECT_EQ(names_in(cut.parsed.entries), std::vector<std::string>{"A"});
    EXPECT_EQ(cut.damage, "the last set's line 2 is cut short");
    // The whole file from before reports no damage, so the note does not appear for every cache.
    EXPECT_EQ(std::get<CachedTles>(read_tle_cache(path, later)).damage, std::nullopt);

    // Only a regular file of at most the download limit is read: never a device, a FIFO (whose
    // read would block for ever) or a file larger than any download.
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(std::get<std::string>(read_tle_cache(fifo, later)), "cannot read: not a regular file");
    EXPECT_EQ(std::get<std::string>(read_tle_cache("/dev/null", later)), "cannot read: not a regular file");
    // The limit is one byte below the file's size. The file is refused outright and not read up to
    // the limit, which would have looked like a cut set.
    EXPECT_EQ(std::get<std::string>(read_tle_cache(path, later, "", kB.size() - 1)),
              "cannot read: larger than the limit of " + std::to_string(kB.size() - 1) + " bytes");
    std::filesystem::remove(fifo);
    std::filesystem::remove(dir / "cut.tle");

    // Unusable caches say why; none of them is fatal.
    std::ofstream(dir / "junk.tle") << "not an element set\n";
    // Readable, but without a single valid set it counts as a failed read, unlike the cut file
    // above, which still had one.
    EXPECT_EQ(std::get<std::string>(read_tle_cache(dir / "junk.tle", later)), "holds no valid element set");
    EXPECT_EQ(std::get<std::string>(read_tle_cache(dir / "missing.tle", later)),
              "cannot read: No such file or directory");
    // A directory that does not exist makes the write fail through its return value, not by an
    // exception, so the loop can go on with the list in memory.
    EXPECT_FALSE(write_tle_cache(dir / "no-such-dir" / "x.tle", kA).written());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ambrelis::kiosk
