/*
 * Builds the shared, lock-guarded satellite list, empty until something fills it.
 */
#include "sky/tle_catalog.hpp"

namespace ambrelis::kiosk {

TleCatalog make_tle_catalog() { return std::make_shared<FairRwLock<TleList>>(TleList{}); }

}  // namespace ambrelis::kiosk
