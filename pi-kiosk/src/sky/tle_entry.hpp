#pragma once
// One named satellite of the catalogue, and the list of them a download yields.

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
