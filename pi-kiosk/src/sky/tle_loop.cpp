#include "sky/tle_loop.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/log.hpp"
#include "sky/tle_cache.hpp"

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;

// The first pause after a failure, and the shortest pause there is.
constexpr std::chrono::seconds kFirstRetryDelay{60};
// The longest pause after failures when the refresh period is 0 (download as often as allowed).
constexpr std::chrono::seconds kLongestRetryDelayWithoutPeriod{3600};
// The timer counts nanoseconds in 64 bits (about 292 years); longer periods are capped here.
constexpr std::chrono::seconds kLongestDelay{100LL * 365 * 24 * 3600};

asio::awaitable<void> sleep_on_timer(std::chrono::seconds delay) {
    if (delay.count() == 0) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
}

// A fetch on the download thread with the default limits. Not a lambda: it must bind the executor
// without capturing into a coroutine.
struct FetchOnPool {
    PoolExecutor downloads;
    asio::awaitable<FetchResult> operator()(std::string url) const { return fetch_tles(downloads, std::move(url)); }
};

// The cache's file work runs on the download thread; its outcome is logged here.
asio::awaitable<std::variant<CachedTles, std::string>> read_cache_on_pool(PoolExecutor downloads,
                                                                          std::filesystem::path path) {
    return run_on_pool(downloads,
                       [path = std::move(path)]() { return read_tle_cache(path, std::chrono::system_clock::now()); });
}

asio::awaitable<std::optional<std::string>> write_cache_on_pool(PoolExecutor downloads, std::filesystem::path path,
                                                                std::string text) {
    return run_on_pool(downloads,
                       [path = std::move(path), text = std::move(text)]() { return write_tle_cache(path, text); });
}

asio::awaitable<std::optional<RestoredTles>> restore_from_cache(PoolExecutor downloads, std::filesystem::path path) {
    auto outcome = co_await read_cache_on_pool(downloads, path);
    if (auto* error = std::get_if<std::string>(&outcome)) {
        log::warn("TLE cache not used", {{"path", path.string()}, {"error", *error}});
        co_return std::nullopt;
    }
    auto& cached = std::get<CachedTles>(outcome);
    for (const auto& skipped : cached.parsed.skipped) {
        log::warn("skipping TLE", {{"name", skipped.name}, {"error", skipped.error}});
    }
    log::info("TLE cache loaded", {{"count", static_cast<std::uint64_t>(cached.parsed.entries.size())},
                                   {"age_s", static_cast<std::int64_t>(cached.age.count())}});
    co_return RestoredTles{std::move(cached.parsed.entries), std::move(cached.text),
                           std::chrono::system_clock::now() - cached.age};
}

asio::awaitable<void> store_in_cache(PoolExecutor downloads, std::filesystem::path path, std::string text) {
    if (auto error = co_await write_cache_on_pool(downloads, path, std::move(text))) {
        log::warn("TLE cache not written", {{"path", path.string()}, {"error", *error}});
    }
}

struct RestoreFromCache {
    PoolExecutor downloads;
    std::filesystem::path path;
    asio::awaitable<std::optional<RestoredTles>> operator()() const { return restore_from_cache(downloads, path); }
};

struct StoreInCache {
    PoolExecutor downloads;
    std::filesystem::path path;
    asio::awaitable<void> operator()(std::string text) const {
        return store_in_cache(downloads, path, std::move(text));
    }
};

// Puts the new list in place; the old one is released after the lock is given back.
asio::awaitable<void> replace_list(TleCatalog tles, TleList fresh) {
    {
        auto guard = co_await tles->write();
        guard->swap(fresh);
    }
}

}  // namespace

std::chrono::seconds next_tle_attempt_delay(std::uint64_t refresh_hours, std::uint32_t consecutive_failures) {
    const std::uint64_t longest_hours = static_cast<std::uint64_t>(kLongestDelay.count()) / 3600;
    const std::chrono::seconds period =
        refresh_hours >= longest_hours ? kLongestDelay : std::chrono::seconds(refresh_hours * 3600);
    if (consecutive_failures == 0) return std::max(period, kFirstRetryDelay);
    // 1 min << 30 is far beyond the longest period, so larger shifts need not be computed.
    const std::uint32_t doublings = std::min<std::uint32_t>(consecutive_failures - 1, 30);
    const std::chrono::seconds longest = period.count() == 0 ? kLongestRetryDelayWithoutPeriod : period;
    return std::max(kFirstRetryDelay, std::min(longest, kFirstRetryDelay * (std::int64_t{1} << doublings)));
}

asio::awaitable<void> run_tle_loop(std::string url, TleCatalog tles, std::uint64_t refresh_hours,
                                   TleLoopEffects effects, TleSourceStatusPtr status) {
    if (effects.restore) {
        if (std::optional<RestoredTles> cached = co_await effects.restore()) {
            if (status) status->list_held(cached->entries, std::move(cached->text), cached->received);
            co_await replace_list(tles, std::move(cached->entries));
        }
    }
    std::uint32_t consecutive_failures = 0;
    for (;;) {
        FetchResult result;
        try {
            result = co_await effects.fetch(url);
        } catch (const std::exception& e) {  // nothing ends the loop; an odd failure is a failed attempt
            result = FetchFailure{e.what()};
        }
        const auto attempted_at = std::chrono::system_clock::now();
        if (auto* failure = std::get_if<FetchFailure>(&result)) {
            log::error("TLE fetch failed", {{"error", failure->message}});
            if (status) status->attempt_failed(attempted_at, failure->message);
            if (consecutive_failures < UINT32_MAX) ++consecutive_failures;
        } else {
            auto& fresh = std::get<FetchedTles>(result);
            log::info("TLEs refreshed", {{"count", static_cast<std::uint64_t>(fresh.entries.size())}});
            if (status) {
                status->attempt_succeeded(attempted_at);
                status->list_held(fresh.entries, fresh.text, attempted_at);
            }
            co_await replace_list(tles, std::move(fresh.entries));
            consecutive_failures = 0;
            if (effects.store) co_await effects.store(std::move(fresh.text));
        }
        const std::chrono::seconds delay = next_tle_attempt_delay(refresh_hours, consecutive_failures);
        if (status) status->next_attempt_at(std::chrono::system_clock::now() + delay);
        co_await effects.pause(delay);
    }
}

void spawn_tle_loop(asio::any_io_executor executor, PoolExecutor downloads, std::string url, TleCatalog tles,
                    std::uint64_t refresh_hours, std::optional<std::filesystem::path> cache_file,
                    TleSourceStatusPtr status) {
    TleLoopEffects effects{FetchOnPool{downloads}, sleep_on_timer, {}, {}};
    if (cache_file) {
        effects.restore = RestoreFromCache{downloads, *cache_file};
        effects.store = StoreInCache{downloads, *cache_file};
    }
    asio::co_spawn(executor,
                   run_tle_loop(std::move(url), std::move(tles), refresh_hours, std::move(effects), std::move(status)),
                   asio::detached);
}

}  // namespace ambrelis::kiosk
