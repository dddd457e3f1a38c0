#include "sky/stars_by_brightness.hpp"

#include <algorithm>

namespace ambrelis::kiosk {

StarsByBrightness::StarsByBrightness(std::span<const Star> catalogue) : catalogue_(catalogue) {
    // The keys side by side, so the sort reads one small array instead of reaching into a record
    // of the catalogue for every comparison.
    struct Key {
        double mag;
        std::uint32_t index;
    };
    std::vector<Key> order(catalogue.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = {catalogue[i].mag, i};
    // By magnitude, then catalogue position: a total order, so the result does not depend on the
    // sort. Magnitudes compare with <, so -0.0 and 0.0 tie and keep catalogue order.
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
        return a.mag < b.mag || (!(b.mag < a.mag) && a.index < b.index);
    });
    entries_.reserve(order.size());
    for (const Key& key : order) {
        entries_.push_back({catalogue[key.index].ra_deg, catalogue[key.index].dec_deg, key.index});
    }
}

}  // namespace ambrelis::kiosk
