#pragma once
// One satellite of the catalogue: its name line and its initialised propagator.

#include <string>
#include <vector>

#include "ambrelis/core/sat.hpp"

namespace ambrelis::kiosk {

struct TleEntry {
    std::string name;  // the name line without surrounding white space; names need not be unique
    core::SatelliteModel satellite;
};

using TleList = std::vector<TleEntry>;

}  // namespace ambrelis::kiosk
