#pragma once
// The star catalogue in the order a snapshot lists stars: brightest first, equal magnitudes in
// catalogue order. Sorted once when the catalogue is loaded, so that a snapshot places stars only
// until it has found the ones it lists, instead of placing every star and sorting the visible ones.

#include <cstdint>
#include <span>
#include <vector>

#include "sky/star_catalog.hpp"

namespace ambrelis::kiosk {

class StarsByBrightness {
public:
    // One star: what placing it needs, side by side in one array, and where its record lies.
    struct Entry {
        double ra_deg;
        double dec_deg;
        std::uint32_t index;  // in the catalogue
    };

    StarsByBrightness() = default;
    // The catalogue must outlive this object; it is read, never copied.
    explicit StarsByBrightness(std::span<const Star> catalogue);

    std::span<const Entry> entries() const { return entries_; }
    const Star& star(const Entry& entry) const { return catalogue_[entry.index]; }
    std::size_t size() const { return entries_.size(); }

private:
    std::span<const Star> catalogue_;
    std::vector<Entry> entries_;
};

}  // namespace ambrelis::kiosk
