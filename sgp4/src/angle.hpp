#pragma once
// Angle arithmetic of the propagation: reduction to one turn, and sines and cosines of an angle
// moved by a small step from those of the angle before the step.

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

struct SinCos {
    double sin, cos;
};

// Steps up to this size (radians) are taken by the angle-sum formulas below.
inline constexpr double small_step_rad = 0.01;

// Sine and cosine of a + d from those of a, for |d| <= small_step_rad: sin d and cos d - 1 from
// their Taylor series to d^8 (within an ulp of the library's, bit for bit for nearly every d), then
// sin(a + d) = sin a + (cos a sin d + sin a (cos d - 1)) and likewise for the cosine.
inline SinCos turned_by(const SinCos& a, double d) {
    const double d2 = d * d;
    const double sin_d = d + d * d2 * (-1.0 / 6.0 + d2 * (1.0 / 120.0 + d2 * (-1.0 / 5040.0)));
    const double cos_d_minus_1 = d2 * (-0.5 + d2 * (1.0 / 24.0 + d2 * (-1.0 / 720.0 + d2 * (1.0 / 40320.0))));
    return SinCos{a.sin + (a.cos * sin_d + a.sin * cos_d_minus_1), a.cos + (a.cos * cos_d_minus_1 - a.sin * sin_d)};
}

// Sine and cosine of b = a + d: turned from those of a for a small step d, else the library's of b.
inline SinCos sin_cos_after_step(const SinCos& a, double d, double b) {
    if (std::fabs(d) <= small_step_rad) return turned_by(a, d);
    return SinCos{std::sin(b), std::cos(b)};
}

}  // namespace ambrelis::sgp4::detail
