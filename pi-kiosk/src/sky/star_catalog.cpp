// Loading the star catalogue at start: one path, one read, one parse, one log line.

#include "sky/star_catalog.hpp"

#include <cstdlib>

#include <simdjson.h>

#include "files/whole_file.hpp"
#include "log/log.hpp"
#include "sky/star_catalog_reader.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

// The whole file, known to be UTF-8, with simdjson's padding after it; nothing when it cannot be
// opened or read (a directory fails on read) or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto content = read_whole_file(path, simdjson::SIMDJSON_PADDING);
    auto* text = std::get_if<std::string>(&content);
    if (text == nullptr || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::vector<Star> load_stars(const std::optional<std::filesystem::path>& static_dir) {
    std::optional<std::string_view> env_value;
    if (const char* value = std::getenv(kStarCatalogEnvVar)) env_value = value;
    const std::filesystem::path path = star_catalog_path(env_value, static_dir);

    const std::optional<std::string> text = read_utf8_file(path);
    if (!text) {
        log::warn("star catalog not found", {{"path", path.string()}});
        return {};
    }
    auto parsed = parse_padded_star_catalog(simdjson::padded_string_view(*text));
    if (auto* error = std::get_if<StarCatalogError>(&parsed)) {
        log::warn("star catalog parse failed", {{"error", error->message}});
        return {};
    }
    auto& stars = std::get<std::vector<Star>>(parsed);
    log::info("star catalog loaded", {{"count", stars.size()}});
    return std::move(stars);
}

}  // namespace ambrelis::kiosk
