// Entry point of the kiosk sky server: builds the runtime, runs the start-up sequence, then serves
// until SIGTERM or SIGINT, and exits with status 0.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/runtime.hpp"
#include "app/startup.hpp"

int main() {
    using namespace ambrelis::kiosk;

    // Keep freed heap memory instead of handing it back after every response: with the default
    // threshold each file response shrank and regrew a worker's heap (madvise, page faults,
    // TLB flushes on every processor), which cost more than the response itself.
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);

    std::unique_ptr<Runtime> runtime;
    try {
        runtime = std::make_unique<Runtime>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        return 2;
    }

    if (auto error = start(*runtime)) {
        std::fprintf(stderr, "Error: %s\n", error->message.c_str());
        // Background tasks may already run; end without unwinding them.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runtime->run_until_stopped();
    runtime.reset();  // ends every task and pool, releasing what they held
    return 0;
}
