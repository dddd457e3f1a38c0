#include "sky/sky_loop.hpp"

#include <chrono>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/log.hpp"
#include "sky/compute_sky.hpp"
#include "sync/run_on_pool.hpp"

namespace ambrelis::kiosk {
namespace {

constexpr std::chrono::seconds kRefreshPeriod{3};

// `stars` reads *inputs.stars, which inputs keeps alive.
boost::asio::awaitable<void> run_sky_loop(SkyLoopInputs inputs, StarsByBrightness stars) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    auto next_tick = std::chrono::steady_clock::now();
    bool clock_warned = false;
    // The apparent sky keeps its slowly changing part from one snapshot to the next.
    std::optional<ApparentSky> apparent;
    if (inputs.positions.is_apparent()) apparent.emplace(inputs.observer, inputs.positions.apparent);
    for (;;) {
        timer.expires_at(next_tick);
        co_await timer.async_wait(boost::asio::use_awaitable);
        next_tick += kRefreshPeriod;

        std::optional<SkyState> sky;
        {
            // The read lock for compute_sky only: a snapshot owns its data, and the element-set
            // refresh need not wait for the publication's renderings.
            const auto satellites = co_await inputs.tles->read();
            sky = apparent ? compute_apparent_sky(*apparent, inputs.observer, stars, *satellites, inputs.max_stars)
                           : compute_sky(inputs.observer, stars, *satellites, inputs.max_stars);
        }
        if (sky) {
            inputs.publish(std::move(*sky));
            clock_warned = false;
        } else if (!clock_warned) {
            // The last published snapshot stays; the loop tries again at the next tick.
            log::warn("system clock reads before 1970; sky not updated");
            clock_warned = true;
        }
    }
}

// A catalogue just read and its order of brightness (which reads the catalogue).
struct ReadStars {
    std::shared_ptr<const std::vector<Star>> catalogue;
    StarsByBrightness by_brightness;
};

// Not a coroutine: GCC 12 mishandles a capturing lambda built inside a co_await expression.
boost::asio::awaitable<ReadStars> read_stars_on_pool(StarsToRead stars) {
    return run_on_pool(stars.pool, [read = std::move(stars.read)]() noexcept {
        auto catalogue = std::make_shared<const std::vector<Star>>(read());
        StarsByBrightness by_brightness(*catalogue);
        return ReadStars{std::move(catalogue), std::move(by_brightness)};
    });
}

boost::asio::awaitable<void> read_stars_then_run(SkyLoopInputs inputs, StarsToRead to_read) {
    ReadStars stars = co_await read_stars_on_pool(std::move(to_read));
    inputs.stars = std::move(stars.catalogue);
    co_await run_sky_loop(std::move(inputs), std::move(stars.by_brightness));
}

}  // namespace

void spawn_sky_loop(boost::asio::any_io_executor executor, StarsToRead stars, SkyLoopInputs inputs) {
    boost::asio::co_spawn(executor, read_stars_then_run(std::move(inputs), std::move(stars)), boost::asio::detached);
}

void spawn_sky_loop(boost::asio::any_io_executor executor, SkyLoopInputs inputs) {
    // The stars are ordered here, once, during start-up rather than on an I/O thread.
    StarsByBrightness stars(*inputs.stars);
    boost::asio::co_spawn(executor, run_sky_loop(std::move(inputs), std::move(stars)), boost::asio::detached);
}

}  // namespace ambrelis::kiosk
