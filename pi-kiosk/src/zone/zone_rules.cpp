/*
 * Answers which offset applies at an instant, and which instant a local time means. The forward
 * lookup chooses between the initial offset, the transition table and the footer rule; the reverse
 * one has no table of its own and calls the forward lookup with candidate instants.
 */
#include "zone/zone_rules.hpp"

#include <algorithm>

namespace ambrelis::kiosk::zone {

// With neither transitions nor footer, each lookup ends at the initial offset 0.
ZoneRules ZoneRules::utc() { return ZoneRules("UTC", 0, {}, {}, std::nullopt); }

ZoneRules::ZoneRules(std::string name, std::int32_t initial_offset_s, std::vector<std::int64_t> transitions_utc_s,
                     std::vector<std::int32_t> offsets_s, std::optional<PosixTz> footer)
    : name_(std::move(name)),
      initial_offset_s_(initial_offset_s),
      transitions_utc_s_(std::move(transitions_utc_s)),
      offsets_s_(std::move(offsets_s)),
      footer_(std::move(footer)) {}

std::int32_t ZoneRules::utc_offset_s(std::int64_t utc_s) const {
    if (transitions_utc_s_.empty() || utc_s < transitions_utc_s_.front()) {
        return transitions_utc_s_.empty() && footer_ ? footer_->utc_offset_s(utc_s) : initial_offset_s_;
    }
    if (utc_s >= transitions_utc_s_.back() && footer_) return footer_->utc_offset_s(utc_s);
    // Finds the first transition after the instant, so the entry before it applies, and a
    // transition's own second already has the new offset. The test against the front guarantees
    // that such an entry exists.
    const auto after = std::upper_bound(transitions_utc_s_.begin(), transitions_utc_s_.end(), utc_s);
    return offsets_s_[static_cast<std::size_t>(after - transitions_utc_s_.begin()) - 1];
}

std::int64_t ZoneRules::utc_of_local(std::int64_t local_s) const {
    // The offsets a day either side: one change at most lies between them.
    const std::int32_t before = utc_offset_s(local_s - 86400);
    const std::int32_t after = utc_offset_s(local_s + 86400);
    const std::int64_t with_before = local_s - before;
    const std::int64_t with_after = local_s - after;
    // A candidate holds if the offset used to compute it is the one in effect there. When New York
    // sets clocks back, 01:30 gives 05:30 and 06:30 UTC; both hold, and the earlier wins.
    const bool before_holds = utc_offset_s(with_before) == before;
    const bool after_holds = utc_offset_s(with_after) == after;
    if (before_holds && after_holds) return std::min(with_before, with_after);
    if (before_holds) return with_before;
    if (after_holds) return with_after;
    // In a gap: the change itself, the wall time read with the offset before it.
    return with_before;
}

}  // namespace ambrelis::kiosk::zone
