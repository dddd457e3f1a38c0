#pragma once
// The server's catalogue of Earth satellites: the named element sets of the latest successful
// download, in the order of the downloaded text, behind a fair asynchronous read-write lock.
// The refresh loop builds a new list outside the lock and swaps it in whole, so a reader
// always sees one complete download.

#include <utility>

#include <memory>
#include <string>
#include <vector>

#include "ambrelis/core/sat.hpp"
#include "sync/fair_rw_lock.hpp"

namespace ambrelis::kiosk {

struct TleEntry {
    std::string name;  // the name line without surrounding white space; names need not be unique
    core::SatelliteModel satellite;
};

using TleList = std::vector<TleEntry>;
using TleCatalog = std::shared_ptr<FairRwLock<TleList>>;

// A new, empty catalogue.
TleCatalog make_tle_catalog();

}  // namespace ambrelis::kiosk
