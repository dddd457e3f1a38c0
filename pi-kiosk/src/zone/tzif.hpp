#pragma once
// Reading a compiled time zone (TZif, RFC 8536): the version 2+ data with 64-bit times and the
// POSIX rule of its footer. Leap-second records are skipped (the zones of /usr/share/zoneinfo
// have none; the "right/" ones are not supported).

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "zone/zone_rules.hpp"

namespace ambrelis::kiosk::zone {

// The zone's rules from the bytes of its file, or why they cannot be read.
std::variant<ZoneRules, std::string> parse_tzif(std::string name, std::string_view bytes);

// The file of the IANA name `name` below `zoneinfo_dir`, read and parsed.
std::variant<ZoneRules, std::string> read_zone(const std::string& name, const std::filesystem::path& zoneinfo_dir);

}  // namespace ambrelis::kiosk::zone
