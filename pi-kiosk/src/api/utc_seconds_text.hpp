#pragma once
// Instants as the API writes them: "2026-12-16T06:20:00Z", whole seconds (truncated), UTC.

#include <chrono>
#include <string>

namespace ambrelis::kiosk::api {

std::string utc_seconds_text(std::chrono::system_clock::time_point instant);

}  // namespace ambrelis::kiosk::api
