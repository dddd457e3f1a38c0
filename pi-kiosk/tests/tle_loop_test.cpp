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

TEST(TleLoop, DelayBeforeTheNextAttempt) {
    constexpr std::uint64_t kHuge = UINT64_MAX;
    const seconds century{100LL * 365 * 24 * 3600};
    struct Case {
        std::uint64_t refresh_hours;
        std::uint32_t failures;
        seconds expected;
    };
    const Case cases[] = {
        {6, 0, seconds(21600)},  // success: the refresh period
        {6, 1, seconds(60)},     // first failure: one minute
        {6, 2, seconds(120)},    // then doubling
        {6, 3, seconds(240)},
        {6, 9, seconds(15360)},   // 60 s x 2^8
        {6, 10, seconds(21600)},  // 60 s x 2^9 would pass the period
        {6, UINT32_MAX, seconds(21600)},
        {1, 6, seconds(1920)},
        {1, 7, seconds(3600)},
        {0, 0, seconds(60)},  // never two attempts less than a minute apart
        {0, 1, seconds(60)},
        {0, 5, seconds(960)},   // the back-off goes on with a period of 0 ...
        {0, 7, seconds(3600)},  // ... up to an hour
        {0, UINT32_MAX, seconds(3600)},
        {kHuge, 0, century},  // capped so the timer cannot overflow
        {kHuge, 40, century},
        {kHuge, 3, seconds(240)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_tle_attempt_delay(c.refresh_hours, c.failures), c.expected)
            << "refresh_hours=" << c.refresh_hours << " failures=" << c.failures;
    }
}

const std::string kA =
    "A\n1 00694U 63047A   26234.64151817  .00001491  00000+0  17122-3 0  9999\n"
    "2 00694  30.3542 347.7243 0545395 103.6058 262.5860 14.12620354155101\n";
const std::string kB =
    "B\n1 00733U 64002A   26234.29953053  .00000109  00000+0  55846-4 0  9999\n"
    "2 00733  99.1154 256.5968 0033608 135.0798 225.3113 14.34087655262031\n";

TleList entries(const std::string& text) { return parse_tle_text(text).entries; }
FetchedTles fetched(const std::string& text) { return {entries(text), text}; }

std::vector<std::string> names_in(const TleList& list) {
    std::vector<std::string> names;
    for (const auto& entry : list) names.push_back(entry.name);
    return names;
}

// Scripted downloads, and what the loop did after each attempt.
struct Script {
    std::deque<FetchResult> downloads;
    std::vector<std::string> urls;
    std::vector<seconds> pauses;
    std::vector<std::vector<std::string>> names_at_pause;
};

struct EndOfScript : std::runtime_error {
    EndOfScript() : std::runtime_error("end of script") {}
};

asio::awaitable<FetchResult> scripted_fetch(Script* script, std::string url) {
    script->urls.push_back(url);
    FetchResult next = std::move(script->downloads.front());
    script->downloads.pop_front();
    co_return next;
}

asio::awaitable<void> recorded_pause(Script* script, TleCatalog tles, seconds delay) {
    script->pauses.push_back(delay);
    {
        auto list = co_await tles->read();
        script->names_at_pause.push_back(names_in(*list));
    }
    if (script->downloads.empty()) throw EndOfScript();
}

asio::awaitable<std::optional<RestoredTles>> ready_cache(std::string text,
                                                         std::chrono::system_clock::time_point written) {
    co_return RestoredTles{entries(text), text, written};
}

asio::awaitable<void> record_text(std::vector<std::string>* stored, std::string text) {
    stored->push_back(std::move(text));
    co_return;
}

TleLoopEffects scripted_effects(Script* script, TleCatalog tles) {
    return {[script](std::string url) { return scripted_fetch(script, std::move(url)); },
            [script, tles](seconds delay) { return recorded_pause(script, tles, delay); },
            {},
            {}};
}

TEST(TleLoop, SwapsOnSuccessKeepsTheListOnFailureAndBacksOff) {
    Script script;
    script.downloads.push_back(fetched(kA + kB));
    script.downloads.push_back(FetchFailure{"HTTP status 403"});
    script.downloads.push_back(FetchFailure{"line1\nforged"});
    script.downloads.push_back(fetched(kB));
    script.downloads.push_back(FetchFailure{"timed out"});
    auto tles = make_tle_catalog();

    asio::io_context io;
    log::init_from_env();
    testing::internal::CaptureStdout();
    asio::co_spawn(io, run_tle_loop("https://example.invalid/tle", tles, 6, scripted_effects(&script, tles)),
                   asio::detached);
    io.run();
    const std::string log_text = testing::internal::GetCapturedStdout();

    EXPECT_EQ(script.urls, std::vector<std::string>(5, "https://example.invalid/tle"));
    EXPECT_EQ(script.pauses,
              (std::vector<seconds>{seconds(21600), seconds(60), seconds(120), seconds(21600), seconds(60)}));
    using Names = std::vector<std::string>;
    EXPECT_EQ(script.names_at_pause, (std::vector<Names>{{"A", "B"}, {"A", "B"}, {"A", "B"}, {"B"}, {"B"}}));
    EXPECT_NE(log_text.find("INFO ambrelis_pi_kiosk: TLEs refreshed count=2\n"), std::string::npos) << log_text;
    EXPECT_NE(log_text.find("TLEs refreshed count=1\n"), std::string::npos);
    EXPECT_NE(log_text.find("ERROR ambrelis_pi_kiosk: TLE fetch failed error=\"HTTP status 403\"\n"),
              std::string::npos);
    EXPECT_NE(log_text.find("TLE fetch failed error=\"line1\\nforged\"\n"), std::string::npos) << "escaped";
}

// Holds the catalogue's read lock until the gate opens.
asio::awaitable<void> hold_read(TleCatalog tles, asio::steady_timer* gate, std::vector<std::string>* seen) {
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
    asio::steady_timer gate(io, asio::steady_timer::time_point::max());
    std::vector<std::string> seen_by_reader = {"not run"};
    asio::co_spawn(io, hold_read(tles, &gate, &seen_by_reader), asio::detached);
    io.poll();

    log::init_from_env();
    testing::internal::CaptureStdout();
    asio::co_spawn(io, run_tle_loop("u", tles, 6, scripted_effects(&script, tles)), asio::detached);
    io.poll();
    const std::string log_text = testing::internal::GetCapturedStdout();
    EXPECT_NE(log_text.find("TLEs refreshed count=1"), std::string::npos) << log_text;
    EXPECT_TRUE(script.pauses.empty()) << "the swap waits for the reader";

    gate.cancel();
    io.run();
    EXPECT_TRUE(seen_by_reader.empty()) << "the reader saw the old, empty list throughout";
    EXPECT_EQ(script.names_at_pause, (std::vector<std::vector<std::string>>{{"A"}}));
}

asio::awaitable<void> wait_for_entries(TleCatalog tles, std::size_t* count) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 200; ++i) {  // bounded: the download is a local file
        {
            auto list = co_await tles->read();
            *count = list->size();
        }
        if (*count != 0) co_return;
        timer.expires_after(std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

TEST(TleLoop, SpawnedLoopFillsTheCatalogueFromAFileSource) {
    asio::io_context io;
    asio::thread_pool downloads(1);
    auto tles = make_tle_catalog();
    spawn_tle_loop(io.get_executor(), downloads.get_executor(), "file://" AMBRELIS_TESTDATA_DIR "/visual.tle", tles, 6);
    std::size_t count = 0;
    bool waited = false;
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
    Script script;
    script.downloads.push_back(FetchFailure{"HTTP status 403"});
    script.downloads.push_back(fetched(kB));
    script.downloads.push_back(FetchFailure{"timed out"});
    auto tles = make_tle_catalog();
    std::vector<std::string> stored;
    TleLoopEffects effects = scripted_effects(&script, tles);
    const auto written = std::chrono::system_clock::now() - std::chrono::hours(1);
    effects.restore = [written]() { return ready_cache(kA, written); };
    effects.store = [&stored](std::string text) { return record_text(&stored, std::move(text)); };
    auto status = std::make_shared<TleSourceStatus>("https://user:pw@example.invalid/tle");

    asio::io_context io;
    const auto started = std::chrono::system_clock::now();
    asio::co_spawn(io, run_tle_loop("u", tles, 6, std::move(effects), status), asio::detached);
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
    EXPECT_EQ(report.failing_since, report.last_attempt);
    ASSERT_TRUE(report.last_success && report.received && report.last_attempt && report.next_attempt);
    EXPECT_EQ(report.received, report.last_success);
    EXPECT_GE(*report.last_success, started);
    EXPECT_GT(*report.last_attempt, *report.last_success);
    EXPECT_GE(*report.next_attempt - *report.last_attempt, std::chrono::seconds(59)) << "one minute after a failure";
    EXPECT_EQ(report.downloads_ok, 1u);
    EXPECT_EQ(report.downloads_failed, 2u);
}

// Before any download succeeds, the cached list and its text are what the server holds.
TEST(TleLoop, CachedListIsReportedUntilADownloadSucceeds) {
    Script script;
    script.downloads.push_back(FetchFailure{"HTTP status 403"});
    auto tles = make_tle_catalog();
    TleLoopEffects effects = scripted_effects(&script, tles);
    const auto written = std::chrono::system_clock::now() - std::chrono::hours(1);
    effects.restore = [written]() { return ready_cache(kA + kB, written); };
    auto status = std::make_shared<TleSourceStatus>("file:/var/tle");

    asio::io_context io;
    asio::co_spawn(io, run_tle_loop("u", tles, 6, std::move(effects), status), asio::detached);
    io.run();

    const TleSourceReport report = status->report();
    EXPECT_EQ(report.count, 2u);
    ASSERT_NE(report.text, nullptr);
    EXPECT_EQ(*report.text, kA + kB);
    EXPECT_EQ(report.received, written);
    EXPECT_EQ(report.last_success, std::nullopt);
    EXPECT_EQ(report.last_error, "HTTP status 403");
    EXPECT_EQ(report.failing_since, report.last_attempt);
}

TEST(TleCache, WrittenTextReadsBackWithItsAgeAndReplacesTheOldFileWhole) {
    const auto dir = std::filesystem::temp_directory_path() / ("ambrelis-cache-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "visual.tle";

    ASSERT_EQ(write_tle_cache(path, kA + kB), std::nullopt);
    ASSERT_EQ(write_tle_cache(path, kB), std::nullopt);
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(3);
    auto outcome = read_tle_cache(path, later);
    ASSERT_TRUE(std::holds_alternative<CachedTles>(outcome)) << std::get<std::string>(outcome);
    const auto& cached = std::get<CachedTles>(outcome);
    EXPECT_EQ(cached.text, kB);
    EXPECT_EQ(names_in(cached.parsed.entries), std::vector<std::string>{"B"});
    EXPECT_GE(cached.age, std::chrono::seconds(3 * 3600 - 5));
    EXPECT_LE(cached.age, std::chrono::seconds(3 * 3600 + 5));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";

    // Unusable caches say why; none of them is fatal.
    std::ofstream(dir / "junk.tle") << "not an element set\n";
    EXPECT_EQ(std::get<std::string>(read_tle_cache(dir / "junk.tle", later)), "holds no valid element set");
    EXPECT_EQ(std::get<std::string>(read_tle_cache(dir / "missing.tle", later)),
              "cannot read: No such file or directory");
    EXPECT_NE(write_tle_cache(dir / "no-such-dir" / "x.tle", kA), std::nullopt);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ambrelis::kiosk
