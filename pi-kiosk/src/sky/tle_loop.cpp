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

namespace ambrelis::kiosk {
namespace {

namespace asio = boost::asio;

constexpr std::chrono::seconds kFirstRetryDelay{60};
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
    if (consecutive_failures == 0) return period;
    // 1 min << 30 is far beyond the longest period, so larger shifts need not be computed.
    const std::uint32_t doublings = std::min<std::uint32_t>(consecutive_failures - 1, 30);
    return std::min(period, kFirstRetryDelay * (std::int64_t{1} << doublings));
}

asio::awaitable<void> run_tle_loop(std::string url, TleCatalog tles, std::uint64_t refresh_hours,
                                   TleLoopEffects effects) {
    std::uint32_t consecutive_failures = 0;
    for (;;) {
        FetchResult result;
        try {
            result = co_await effects.fetch(url);
        } catch (const std::exception& e) {  // nothing ends the loop; an odd failure is a failed attempt
            result = FetchFailure{e.what()};
        }
        if (auto* failure = std::get_if<FetchFailure>(&result)) {
            log::error("TLE fetch failed", {{"error", failure->message}});
            if (consecutive_failures < UINT32_MAX) ++consecutive_failures;
        } else {
            auto& fresh = std::get<TleList>(result);
            log::info("TLEs refreshed", {{"count", static_cast<std::uint64_t>(fresh.size())}});
            co_await replace_list(tles, std::move(fresh));
            consecutive_failures = 0;
        }
        co_await effects.pause(next_tle_attempt_delay(refresh_hours, consecutive_failures));
    }
}

void spawn_tle_loop(asio::any_io_executor executor, PoolExecutor downloads, std::string url, TleCatalog tles,
                    std::uint64_t refresh_hours) {
    TleLoopEffects effects{FetchOnPool{downloads}, sleep_on_timer};
    asio::co_spawn(executor, run_tle_loop(std::move(url), std::move(tles), refresh_hours, std::move(effects)),
                   asio::detached);
}

}  // namespace ambrelis::kiosk
