#pragma once
// Which positions the server computes: geometric (the default: the low-precision theories, no
// refraction, parallax, precession, nutation or aberration) or apparent (observed from the
// observer's place, through ERFA, with refraction in the configured air).

#include <cstdint>
#include <string_view>

#include "ambrelis/core/apparent.hpp"

namespace ambrelis::kiosk {

enum class PositionsMode : std::uint8_t { geometric, apparent };

struct Positions {
    PositionsMode mode = PositionsMode::geometric;
    // Used in apparent mode only.
    core::ApparentSettings apparent{};

    bool is_apparent() const { return mode == PositionsMode::apparent; }
};

// "geometric" or "apparent": the configuration's value and the documents' text.
inline std::string_view positions_name(PositionsMode mode) {
    return mode == PositionsMode::apparent ? "apparent" : "geometric";
}

}  // namespace ambrelis::kiosk
