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
// executor after the catalogue's read lock is released; it must not block. The loop holds it for
// as long as the loop's task lives: what it owns (in the server, the snapshot channel's only
// sender) goes when the loop ends.
struct SkyLoopInputs {
    core::Observer observer;
    // None when the loop reads the catalogue itself (StarsToRead, below).
    std::shared_ptr<const std::vector<Star>> stars = nullptr;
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

// A star catalogue still to be read: `read` runs on `pool`, where the stars are also put in order
// of brightness.
struct StarsToRead {
    PoolExecutor pool;
    std::function<std::vector<Star>()> read;
};

// The same loop for a star catalogue that is not read yet, so that start-up need not wait for it:
// the first snapshot is computed once the stars are at hand, and no snapshot is published without
// them. inputs.stars is replaced by what stars.read returns.
void spawn_sky_loop(boost::asio::any_io_executor executor, StarsToRead stars, SkyLoopInputs inputs);

}  // namespace ambrelis::kiosk
