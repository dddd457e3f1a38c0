#pragma once
// The catalogue reader behind parse_star_catalog, for callers that already hold the text in
// a buffer with simdjson's padding after it (load_stars reads the file straight into one),
// so the 9 MB text is not copied once more.

#include <variant>
#include <vector>

#include <simdjson.h>

#include "sky/star_catalog.hpp"

namespace ambrelis::kiosk {

std::variant<std::vector<Star>, StarCatalogError> parse_padded_star_catalog(simdjson::padded_string_view json_text);

}  // namespace ambrelis::kiosk
