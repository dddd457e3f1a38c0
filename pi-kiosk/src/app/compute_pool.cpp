/*
 * Halves the reported processor count; 0 (unknown) and 1 give 1.
 */
#include "app/compute_pool.hpp"

#include <algorithm>
#include <thread>

namespace ambrelis::kiosk {

std::size_t compute_thread_count() { return std::max(1u, std::thread::hardware_concurrency() / 2); }

}  // namespace ambrelis::kiosk
