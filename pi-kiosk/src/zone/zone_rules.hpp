#pragma once
// The offsets of one time zone from UTC: the transitions of its TZif file and, after the last of
// them, the POSIX rule the file ends with. Read once at start (zone/tzif.hpp); immutable after.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zone/posix_tz.hpp"

namespace ambrelis::kiosk::zone {

class ZoneRules {
public:
    // Coordinated Universal Time: offset 0 always.
    static ZoneRules utc();

    // `transitions_utc_s` ascending (seconds since 1970), `offsets_s[i]` in effect from the i-th
    // on; `initial_offset_s` before the first; `footer` after the last (the last offset without).
    ZoneRules(std::string name, std::int32_t initial_offset_s, std::vector<std::int64_t> transitions_utc_s,
              std::vector<std::int32_t> offsets_s, std::optional<PosixTz> footer);

    const std::string& name() const { return name_; }

    // Seconds east of UTC at an instant (seconds since 1970, UTC).
    std::int32_t utc_offset_s(std::int64_t utc_s) const;

    // The instant (seconds since 1970, UTC) of a local wall time (seconds since 1970-01-01T00:00
    // local). A wall time that occurs twice (clocks set back) gives the earlier instant; one that
    // never occurs (clocks set forward over it) gives the instant of the change, the first instant
    // whose wall time is later.
    std::int64_t utc_of_local(std::int64_t local_s) const;

private:
    std::string name_;
    std::int32_t initial_offset_s_;
    std::vector<std::int64_t> transitions_utc_s_;
    std::vector<std::int32_t> offsets_s_;
    std::optional<PosixTz> footer_;
};

}  // namespace ambrelis::kiosk::zone
