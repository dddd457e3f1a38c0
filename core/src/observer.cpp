/*
 * Supplies a ready-made observer, with north latitude and east longitude positive.
 */
#include "ambrelis/core/observer.hpp"

namespace ambrelis::core {

Observer Observer::atlanta() { return Observer{"Atlanta, GA", 33.749, -84.388, 320.0}; }

}  // namespace ambrelis::core
