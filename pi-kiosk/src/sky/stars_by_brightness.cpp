#include "sky/stars_by_brightness.hpp"

#include <algorithm>
#include <numeric>

namespace ambrelis::kiosk {

StarsByBrightness::StarsByBrightness(std::span<const Star> catalogue) : catalogue_(catalogue) {
    std::vector<std::uint32_t> order(catalogue.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    // By magnitude, then catalogue position: a total order, so the result does not depend on the
    // sort. Magnitudes compare with <, so -0.0 and 0.0 tie and keep catalogue order.
    std::sort(order.begin(), order.end(), [&catalogue](std::uint32_t a, std::uint32_t b) {
        return catalogue[a].mag < catalogue[b].mag || (!(catalogue[b].mag < catalogue[a].mag) && a < b);
    });
    entries_.reserve(order.size());
    for (const std::uint32_t index : order) {
        entries_.push_back({catalogue[index].ra_deg, catalogue[index].dec_deg, index});
    }
}

}  // namespace ambrelis::kiosk
