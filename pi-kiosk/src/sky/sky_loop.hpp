#pragma once
// The background task that recomputes the sky every 3 seconds and publishes it.

#include <utility>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "ambrelis/core/observer.hpp"
#include "sky/positions.hpp"
#include "sky/sky_state.hpp"
#include "sky/star_catalog.hpp"
#include "sky/tle_catalog.hpp"
#include "sync/run_on_pool.hpp"

namespace ambrelis::kiosk {

// What the loop reads, and where each new snapshot goes. `publish` is called on the loop's
// executor after the catalogue's read lock is released; it must not block.
struct SkyLoopInputs {
    core::Observer observer;
    std::shared_ptr<const std::vector<Star>> stars;
    TleCatalog tles;
    std::size_t max_stars;
    std::function<void(SkyState)> publish;
    // Geometric (the default) or apparent positions.
    Positions positions = {};
};

// Starts the sky refresh task on the executor and returns at once; the task runs for the life of
// the process. Ticks fall at start + n * 3 s; ticks missed by a slow computation are delivered
// at once, one after the other, until the schedule is caught up.
void spawn_sky_loop(boost::asio::any_io_executor executor, SkyLoopInputs inputs);

// The same loop for a star catalogue that is not read yet, so that start-up need not wait for it:
// `read_stars` runs on `pool`, where the stars are also put in order of brightness, and the first
// snapshot is computed once they are at hand. No snapshot is published without the catalogue.
// inputs.stars is replaced by what read_stars returns.
void spawn_sky_loop(boost::asio::any_io_executor executor, PoolExecutor pool,
                    std::function<std::vector<Star>()> read_stars, SkyLoopInputs inputs);

}  // namespace ambrelis::kiosk
