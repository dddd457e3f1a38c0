#pragma once
// The observer's time zone: an IANA name such as "America/New_York", checked once at start
// against the system's time-zone database.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ambrelis::kiosk {

inline constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo";

// Why `name` is no time zone of the database in `zoneinfo_dir`, or nothing when it is one. A name
// is a relative path of letters, digits and "_+-." below the directory, with no "." or ".."
// part, naming a file there (symbolic links followed).
std::optional<std::string> time_zone_problem(std::string_view name, const std::filesystem::path& zoneinfo_dir);

}  // namespace ambrelis::kiosk
