#pragma once
// Reduction of angles to one turn, as the propagation does several times per call.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace ambrelis::sgp4::detail {

inline constexpr double two_pi = 2.0 * std::numbers::pi;

// std::fmod(x, 2 pi), bit for bit, without the library's long division: x - n * 2 pi with n the
// whole turns in x, the product and the difference rounded once by the fused multiply-add (the
// remainder is exactly representable, so that one rounding is exact).
inline double fmod_two_pi(double x) {
    const double turns = x / two_pi;
    if (!(std::fabs(turns) < 1.0e15)) return std::fmod(x, two_pi);  // huge, infinite or NaN
    double r = std::fma(-static_cast<double>(static_cast<std::int64_t>(turns)), two_pi, x);
    // Within a rounding of a whole number of turns the quotient can round up to it: one turn back.
    if (x >= 0.0 ? r < 0.0 : r > 0.0) r += x >= 0.0 ? two_pi : -two_pi;
    return std::copysign(r, x);  // fmod keeps the sign of x, also for a zero remainder
}

}  // namespace ambrelis::sgp4::detail
