/*
 * Checks a configured zone name in two steps: first as plain text, then as a file under the
 * zoneinfo directory. The order matters, because a name that could lead out of that directory must
 * be refused before it is joined to the path.
 */
#include "config/time_zone.hpp"

#include <algorithm>
#include <system_error>

namespace ambrelis::kiosk {
namespace {

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
           c == '-' || c == '.';
}

// Every "/"-separated part is non-empty, made of name characters, and neither "." nor "..".
bool is_safe_relative_name(std::string_view name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        // An empty first part means a leading slash; joining such an absolute path would replace
        // zoneinfo_dir altogether.
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            if (!is_name_character(c)) return false;
        }
        // For "Europe/", start becomes 7, the name's size, so the next turn finds an empty part
        // and refuses it.
        if (end == name.size()) return true;
        start = end + 1;
    }
}

}  // namespace

std::optional<std::string> time_zone_problem(std::string_view name, const std::filesystem::path& zoneinfo_dir) {
    if (!is_safe_relative_name(name)) return "not a time-zone name";
    std::error_code ec;
    // With the error_code overload a failed lookup does not throw; it counts as no such zone.
    if (!std::filesystem::is_regular_file(zoneinfo_dir / name, ec)) {
        return "no such time zone in " + zoneinfo_dir.string();
    }
    return std::nullopt;
}

}  // namespace ambrelis::kiosk
