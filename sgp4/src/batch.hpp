#pragma once
// The machine code Propagator::propagate_many runs its near-earth lanes with (batch.cpp): the build's
// baseline instruction set (SSE2 on x86-64, NEON on arm64), or AVX2 on x86-64 processors that have
// it. propagate_many takes the widest the processor has; the tests run each one it has.

#include <span>
#include <variant>

#include "ambrelis/sgp4/propagator.hpp"

namespace ambrelis::sgp4::detail {

enum class LaneCode { baseline, avx2 };

// Whether this processor can run the code.
bool lane_code_available(LaneCode code);

// Propagator::propagate_many with the given code, which must be available.
void propagate_many_with(LaneCode code, std::span<const Propagator* const> propagators,
                         std::span<const double> minutes_since_epoch, std::span<std::variant<StateVector, Error>> out);

}  // namespace ambrelis::sgp4::detail
