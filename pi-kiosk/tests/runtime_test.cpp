#include <utility>

#include <csignal>

#include <gtest/gtest.h>

#include "app/runtime.hpp"

namespace ambrelis::kiosk {
namespace {

// A stop signal that arrives while the server starts (its listener may already answer) is kept
// and ends the run as soon as the runtime waits for it; before, SIGTERM's default action killed
// the process with status 143.
TEST(Runtime, AStopSignalDuringStartUpEndsTheRunOnceItWaits) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        Runtime runtime;
        ASSERT_EQ(std::raise(signal_number), 0);
        runtime.run_until_stopped();
    }
}

}  // namespace
}  // namespace ambrelis::kiosk
