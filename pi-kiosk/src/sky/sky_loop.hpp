#pragma once
// The background task that recomputes the sky every 3 seconds and publishes it.

#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "app/app_state.hpp"

namespace ambrelis::kiosk {

// Starts the sky refresh task on the executor and returns at once; the task runs for the life of
// the process. Ticks fall at start + n * 3 s; ticks missed by a slow computation are delivered
// at once, one after the other, until the schedule is caught up.
void spawn_sky_loop(boost::asio::any_io_executor executor, AppState state);

}  // namespace ambrelis::kiosk
