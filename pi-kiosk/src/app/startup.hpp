#pragma once
// The start-up sequence: logger, configuration, observer, catalogues, background tasks, state,
// router, static frontend and listener, in that order.

#include <filesystem>
#include <optional>
#include <string>

#include "app/runtime.hpp"
#include "sync/run_on_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk {

struct StartupError {
    std::string message;
};

// Runs the sequence on the calling thread. On success the server is accepting connections on the
// runtime's threads and nothing is returned; otherwise the error that stopped it.
std::optional<StartupError> start(Runtime& runtime);

// When `static_dir` names an existing directory (symbolic links followed), logs "serving static
// frontend" and makes the static file service, wrapped in no_cache_html, the router's fallback.
// Otherwise does nothing. Returns whether the service was installed.
bool install_static_frontend(http::Router& router, const std::optional<std::filesystem::path>& static_dir,
                             PoolExecutor blocking);

}  // namespace ambrelis::kiosk
