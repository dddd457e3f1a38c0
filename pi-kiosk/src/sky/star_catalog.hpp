#pragma once
// The star catalogue: the fixed stars the sky snapshot places, read once at start from a JSON
// file and then shared read-only for the life of the process.
//
// File format: a JSON array of objects
//   {"hip": 32349, "name": "Sirius", "ra_deg": 101.2872, "dec_deg": -16.7161, "mag": -1.44}
// "hip" an integer in the 32-bit signed range, "ra_deg", "dec_deg", "mag" numbers, all four
// required; "name" a string or null, optional; other members are skipped. The whole file is
// rejected on any fault: there is no partial load.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ambrelis::kiosk {

// Environment variable naming the catalogue file; overrides the rule of star_catalog_path.
inline constexpr const char* kStarCatalogEnvVar = "AMBRELIS_STAR_CATALOG";

// Where the catalogue lies relative to the parent of the static directory.
inline constexpr const char* kStarCatalogRelativePath = "data/hipparcos_full.json";

struct Star {
    std::int32_t hip;
    std::optional<std::string> name;
    double ra_deg;
    double dec_deg;
    double mag;

    friend bool operator==(const Star&, const Star&) = default;
};

struct StarCatalogError {
    // One line naming what is wrong and where: "... at line 3 column 12".
    std::string message;
};

// The one file load_stars reads. env_value is the value of AMBRELIS_STAR_CATALOG when set:
// when it is valid UTF-8 it is the path, unchanged. Otherwise the file lies beside the
// static directory, in the directory's parent ("./static" -> "./data/hipparcos_full.json",
// "static" -> "data/hipparcos_full.json"); a directory with no parent (empty, or a root) is
// used itself. Without a static directory: "./data/hipparcos_full.json".
std::filesystem::path star_catalog_path(std::optional<std::string_view> env_value,
                                        const std::optional<std::filesystem::path>& static_dir);

// Reads catalogue text (which must already be known to be UTF-8) into the list of stars in
// file order, or the first fault found.
std::variant<std::vector<Star>, StarCatalogError> parse_star_catalog(std::string_view json_text);

// Reads the catalogue chosen by star_catalog_path with the current environment. Never fails:
// a missing or unreadable file logs "star catalog not found" (path), a bad one "star catalog
// parse failed" (error), and both give an empty list; success logs "star catalog loaded" (count).
std::vector<Star> load_stars(const std::optional<std::filesystem::path>& static_dir);

}  // namespace ambrelis::kiosk
