#pragma once
// The two JSON renderings of a sky snapshot. Both are compact and carry the same values:
// the direct one keeps every object's members in declared order (the live stream), the sorted one
// writes them in ascending byte order of their keys (the snapshot endpoint).

#include <string>

#include "sky/sky_state.hpp"

namespace ambrelis::kiosk {

std::string render_sky_direct(const SkyState& sky);
std::string render_sky_sorted(const SkyState& sky);

}  // namespace ambrelis::kiosk
