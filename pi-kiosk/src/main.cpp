// Entry point of the kiosk sky server: builds the runtime, runs the start-up sequence, then serves
// until the process is killed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/runtime.hpp"
#include "app/startup.hpp"

int main() {
    using namespace ambrelis::kiosk;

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
    runtime->join();
    return 0;
}
