/*
 * Runs the refresh cycle as one coroutine: restore a cached list if there is one, then fetch, act
 * on the outcome, and pause. The small function objects bind the pool and paths to the effects the
 * loop calls, so the loop itself touches neither network nor disk. File work and transfers go to
 * the download thread, and their results are logged back in the coroutine. Validators, held count,
 * failure counters and the shrink flags live in the coroutine's locals and carry over from one
 * attempt to the next. The catalogue and the status object are the state shared with the outside.
 */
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

// A zero delay returns without touching a timer. The timer uses the steady clock, so a correction
// of the wall clock during a pause neither shortens nor lengthens it.
asio::awaitable<void> sleep_on_timer(std::chrono::seconds delay) {
    if (delay.count() == 0) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
}

// A fetch on the download thread. Not a lambda: it must bind its settings without capturing into
// a coroutine.
struct FetchOnPool {
    PoolExecutor downloads;
    std::string user_agent;
    asio::awaitable<FetchResult> operator()(std::string url, Validators validators) const {
        // The object is called once per attempt, so the user agent is copied while the url and
        // validators are moved. This is a plain function returning the awaitable of fetch_tles;
        // the request is handed over by value before anything suspends.
        return fetch_tles(downloads, FetchRequest{std::move(url), std::move(validators), user_agent, {}});
    }
};

// The cache's file work runs on the download thread; its outcome is logged here.
asio::awaitable<std::variant<CachedTles, std::string>> read_cache_on_pool(PoolExecutor downloads,
                                                                          std::filesystem::path path, std::string url) {
    // The lambda owns its path and url, since it runs on another thread. It is noexcept, so an
    // exception escaping it would terminate the process; a failed read has to come back as the
    // string alternative of the variant.
    return run_on_pool(downloads, [path = std::move(path), url = std::move(url)]() noexcept {
        return read_tle_cache(path, std::chrono::system_clock::now(), url);
    });
}

asio::awaitable<CacheWriteOutcome> write_cache_on_pool(PoolExecutor downloads, std::filesystem::path path,
                                                       std::string text, Validators validators, std::string url) {
    return run_on_pool(downloads,
                       [path = std::move(path), text = std::move(text), validators = std::move(validators),
                        url = std::move(url)]() noexcept { return write_tle_cache(path, text, validators, url); });
}

asio::awaitable<std::optional<RestoredTles>> restore_from_cache(PoolExecutor downloads, std::filesystem::path path,
                                                                std::string url) {
    // The path is copied here because the log lines below still need it after the read.
    auto outcome = co_await read_cache_on_pool(downloads, path, std::move(url));
    if (auto* error = std::get_if<std::string>(&outcome)) {
        log::warn("TLE cache not used", {{"path", path.string()}, {"error", *error}});
        co_return std::nullopt;
    }
    auto& cached = std::get<CachedTles>(outcome);
    for (const auto& skipped : cached.parsed.skipped) {
        log::warn("skipping TLE", {{"name", skipped.name}, {"error", skipped.error}});
    }
    if (cached.damage) log::warn("TLE cache damaged", {{"path", path.string()}, {"damage", *cached.damage}});
    log::info("TLE cache loaded", {{"count", static_cast<std::uint64_t>(cached.parsed.entries.size())},
                                   {"age_s", static_cast<std::int64_t>(cached.age.count())}});
    // The age is turned back into a point in time, so the status reports when the text was written
    // and not when this process read it. A text 3 hours old at a 12:00 start is recorded as
    // received at 09:00.
    co_return RestoredTles{std::move(cached.parsed.entries), std::move(cached.text),
                           std::chrono::system_clock::now() - cached.age, std::move(cached.validators),
                           cached.parsed.format};
}

asio::awaitable<void> store_in_cache(PoolExecutor downloads, std::filesystem::path path, std::string text,
                                     Validators validators, std::string url) {
    const CacheWriteOutcome outcome =
        co_await write_cache_on_pool(downloads, path, std::move(text), std::move(validators), std::move(url));
    // A failed write is only logged. The list is already in place by then, and the loss is limited
    // to what the next start can restore.
    if (!outcome.written()) log::warn("TLE cache not written", {{"path", path.string()}, {"error", outcome.error}});
}

struct RestoreFromCache {
    PoolExecutor downloads;
    std::filesystem::path path;
    std::string url;
    asio::awaitable<std::optional<RestoredTles>> operator()() const { return restore_from_cache(downloads, path, url); }
};

struct StoreInCache {
    PoolExecutor downloads;
    std::filesystem::path path;
    std::string url;
    asio::awaitable<void> operator()(std::string text, Validators validators) const {
        return store_in_cache(downloads, path, std::move(text), std::move(validators), url);
    }
};

// Puts the new list in place; the old one is released after the lock is given back.
asio::awaitable<void> replace_list(TleCatalog tles, TleList fresh) {
    {
        // The guard lives in the inner block, so the lock covers just the swap. Afterwards `fresh`
        // holds the old list, whose entries are freed without keeping readers waiting.
        auto guard = co_await tles->write();
        guard->swap(fresh);
    }
}

// Fewer than half the sets held.
bool shrinks_much(std::size_t held, std::size_t fresh) { return fresh < held - held / 2; }

// A Retry-After counts whatever the status, so a 503 that carries one is treated like a 429.
bool is_insistent_refusal(const FetchFailure& failure) {
    return failure.http_status == 403 || failure.http_status == 429 || failure.retry_after.has_value();
}

}  // namespace

asio::awaitable<void> run_tle_loop(std::string url, TlePacing pacing, TleCatalog tles, TleLoopEffects effects,
                                   TleSourceStatusPtr status) {
    // The validators of the list held; sent so that an unchanged text costs the source a few bytes.
    Validators held;
    std::size_t held_count = 0;
    // A list downloaded in this run is trusted more than one read from the cache: a restart is how
    // an operator accepts a much smaller list at once.
    bool held_from_download = false;
    bool shrink_waiting = false;  // the last download shrank the list and waits for the next to agree
    if (effects.restore) {
        if (std::optional<RestoredTles> cached = co_await effects.restore()) {
            // The status reads the entries, and held_count their size, before replace_list moves
            // them away. held_from_download stays false, so the first download is accepted at any
            // size.
            if (status) status->list_held(cached->entries, std::move(cached->text), cached->received, cached->format);
            held = std::move(cached->validators);
            held_count = cached->entries.size();
            co_await replace_list(tles, std::move(cached->entries));
        }
    }
    // The two counters serve different ends: the first sets the back-off, the second decides when
    // to stop. A missing answer leaves the refusal count as it is; a successful attempt clears
    // both.
    std::uint32_t no_answer_in_a_row = 0;
    std::uint32_t refusals_in_a_row = 0;
    for (;;) {
        FetchResult result;
        try {
            result = co_await effects.fetch(url, held);
        } catch (const std::exception& e) {  // nothing ends the loop; an odd failure is a failed attempt
            result = FetchFailure{e.what()};
        }
        const auto attempted_at = std::chrono::system_clock::now();
        std::chrono::seconds delay{};
        if (auto* failure = std::get_if<FetchFailure>(&result)) {
            log::error("TLE fetch failed", {{"error", failure->message}});
            const bool refused = failure->kind == FailureKind::refused;
            if (status) status->attempt_failed(attempted_at, failure->message, refused);
            if (failure->kind == FailureKind::no_answer) {
                // The count stops at its maximum because wrapping to 0 would drop the pause back
                // to one minute.
                if (no_answer_in_a_row < UINT32_MAX) ++no_answer_in_a_row;
                delay = pause_after_no_answer(pacing, no_answer_in_a_row);
            } else {
                // An answer proves the network works, so the next outage starts again at the
                // shortest pause. Unusable bodies also come here, but they are not refusals and do
                // not count towards the stop.
                no_answer_in_a_row = 0;
                delay = pause_after_refusal(pacing, is_insistent_refusal(*failure), failure->retry_after);
            }
            // The increment sits behind `refused`, so other failures skip it. The third refusal
            // makes the count 3 and ends the loop; a mirror of one's own is counted but goes on
            // being asked.
            if (refused && ++refusals_in_a_row >= kRefusalsBeforeStop && !pacing.own_mirror) {
                log::error("TLE downloads stopped",
                           {{"refusals", static_cast<std::uint64_t>(refusals_in_a_row)},
                            {"error", failure->message},
                            {"check",
                             "the [tle] url, the source's usage policy and whether it blocks this address; "
                             "downloads start again when the server restarts"}});
                // Returning here skips next_attempt_at below, so the cleared time of the next
                // attempt stays cleared.
                if (status) status->downloads_stopped();
                co_return;
            }
        } else if (auto* not_modified = std::get_if<NotModified>(&result)) {
            log::info("TLEs not modified", {});
            if (status) status->attempt_not_modified(attempted_at);
            // A 304 without validators must not wipe the ones held, or the next request would ask
            // for the whole text again.
            if (!not_modified->validators.empty()) held = std::move(not_modified->validators);
            no_answer_in_a_row = refusals_in_a_row = 0;
            delay = pause_after_success(pacing);
        } else if (auto& fresh = std::get<FetchedTles>(result);
                   held_from_download && !shrink_waiting && shrinks_much(held_count, fresh.entries.size())) {
            // A source that lost half its list is more often broken than right: keep the list held
            // and the cache as they are until the next download says the same.
            log::warn("TLE list shrank, kept aside", {{"count", static_cast<std::uint64_t>(fresh.entries.size())},
                                                      {"held", static_cast<std::uint64_t>(held_count)}});
            // The attempt counts as a success, but list_held is not called, so the report goes on
            // describing the list in the catalogue. `held` also keeps the old validators: with the
            // new ones, the source could answer 304 next time and the smaller list would never be
            // confirmed. With 100 held, 49 sets are kept aside and 50 are accepted.
            if (status) status->attempt_succeeded(attempted_at);
            no_answer_in_a_row = refusals_in_a_row = 0;
            shrink_waiting = true;
            delay = pause_after_success(pacing);
        } else {
            log::info("TLEs refreshed", {{"count", static_cast<std::uint64_t>(fresh.entries.size())}});
            if (status) {
                // The status takes copies first, since the entries are moved into the catalogue
                // and the text into the cache further down.
                status->attempt_succeeded(attempted_at);
                status->list_held(fresh.entries, fresh.text, attempted_at, fresh.format);
            }
            held_count = fresh.entries.size();
            held_from_download = true;
            shrink_waiting = false;
            co_await replace_list(tles, std::move(fresh.entries));
            // Copied, not moved, because the store below needs the same validators. The list goes
            // live before the cache write, so readers need not wait for the disk.
            held = fresh.validators;
            no_answer_in_a_row = refusals_in_a_row = 0;
            if (effects.store) co_await effects.store(std::move(fresh.text), std::move(fresh.validators));
            delay = pause_after_success(pacing);
        }
        // The clock is read again, after the list and cache work, so the announced time matches
        // the pause that starts now.
        if (status) status->next_attempt_at(std::chrono::system_clock::now() + delay);
        co_await effects.pause(delay);
    }
}

// Without a cache file `restore` and `store` stay empty, and the loop tests both before calling
// them. The effects copy the url before co_spawn's argument moves it out of the config, so they
// must be built first.
void spawn_tle_loop(TleLoopTask task) {
    TleLoopConfig& config = task.config;
    TleLoopEffects effects{FetchOnPool{task.downloads, config.user_agent}, sleep_on_timer, {}, {}};
    if (config.cache_file) {
        effects.restore = RestoreFromCache{task.downloads, *config.cache_file, config.url};
        effects.store = StoreInCache{task.downloads, *config.cache_file, config.url};
    }
    asio::co_spawn(task.executor,
                   run_tle_loop(std::move(config.url), config.pacing, std::move(task.tles), std::move(effects),
                                std::move(task.status)),
                   asio::detached);
}

}  // namespace ambrelis::kiosk
