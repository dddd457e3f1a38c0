#include "sky/sky_loop.hpp"

#include <chrono>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/log.hpp"
#include "sky/compute_sky.hpp"

namespace ambrelis::kiosk {
namespace {

constexpr std::chrono::seconds kRefreshPeriod{3};

// `stars` reads *inputs.stars, which inputs keeps alive.
boost::asio::awaitable<void> run_sky_loop(SkyLoopInputs inputs, StarsByBrightness stars) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    auto next_tick = std::chrono::steady_clock::now();
    bool clock_warned = false;
    for (;;) {
        timer.expires_at(next_tick);
        co_await timer.async_wait(boost::asio::use_awaitable);
        next_tick += kRefreshPeriod;

        std::optional<SkyState> sky;
        {
            // The read lock for compute_sky only: a snapshot owns its data, and the element-set
            // refresh need not wait for the publication's renderings.
            const auto satellites = co_await inputs.tles->read();
            sky = compute_sky(inputs.observer, stars, *satellites, inputs.max_stars);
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

}  // namespace

void spawn_sky_loop(boost::asio::any_io_executor executor, SkyLoopInputs inputs) {
    // The stars are ordered here, once, during start-up rather than on an I/O thread.
    StarsByBrightness stars(*inputs.stars);
    boost::asio::co_spawn(executor, run_sky_loop(std::move(inputs), std::move(stars)), boost::asio::detached);
}

}  // namespace ambrelis::kiosk
