// Choosing the catalogue file: the environment variable, else beside the static directory.

#include "sky/star_catalog.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

// Drops trailing separators and trailing "." components, which name the same directory
// ("www/", "www/." -> "www"). A root keeps its separator; a leading "." stays.
std::string_view trim_tail(std::string_view path) {
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path.size() >= 2 && path.ends_with("/.")) {
            path.remove_suffix(1);
            continue;
        }
        return path;
    }
}

// The directory holding `dir`: `dir` without its last component. A single relative component
// has the empty path as parent; an empty path or a root has no parent.
std::optional<std::string_view> parent_of(std::string_view dir) {
    const std::string_view trimmed = trim_tail(dir);
    if (trimmed.empty() || trimmed == "/") return std::nullopt;
    const auto last_separator = trimmed.rfind('/');
    if (last_separator == std::string_view::npos) return std::string_view();
    return trim_tail(trimmed.substr(0, last_separator + 1));
}

}  // namespace

std::filesystem::path star_catalog_path(std::optional<std::string_view> env_value,
                                        const std::optional<std::filesystem::path>& static_dir) {
    if (env_value && is_valid_utf8(*env_value)) {
        return std::filesystem::path(*env_value);
    }
    if (!static_dir) return std::filesystem::path(".") / kStarCatalogRelativePath;
    const std::string& dir = static_dir->native();
    const auto parent = parent_of(dir);
    if (!parent) return *static_dir / kStarCatalogRelativePath;
    if (parent->empty()) return std::filesystem::path(kStarCatalogRelativePath);
    return std::filesystem::path(*parent) / kStarCatalogRelativePath;
}

}  // namespace ambrelis::kiosk
