#pragma once
// The server's catalogue of Earth satellites: the named element sets of the latest successful
// download, in the order of the downloaded text, behind a fair asynchronous read-write lock.
// The refresh loop builds a new list outside the lock and swaps it in whole, so a reader
// always sees one complete download.

#include <utility>

#include <memory>

#include "sky/tle_entry.hpp"
#include "sync/fair_rw_lock.hpp"

namespace ambrelis::kiosk {

using TleCatalog = std::shared_ptr<FairRwLock<TleList>>;

// A new, empty catalogue.
TleCatalog make_tle_catalog();

}  // namespace ambrelis::kiosk
