#pragma once
// The epoch a satellite model counts its minutes from.

#include <chrono>

namespace ambrelis::core {

// Epoch Julian date: 2451544.5 + whole seconds since 2000-01-01T00:00:00 (truncated toward zero) / 86400.
double epoch_jd_truncated(std::chrono::sys_time<std::chrono::nanoseconds> epoch_utc);

}  // namespace ambrelis::core
