#pragma once
// Angle arithmetic of the propagation: reduction to one turn, and sines and cosines of an angle
// moved by a small step from those of the angle before the step.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace ambrelis::sgp4::detail {

inline constexpr double two_pi = 2.0 * std::numbers::pi;

// 2 pi split in two: the upper part has 26 significant bits, so that its products with whole numbers
// of turns below 2^26 are exact; the lower part is the rest, with 23 significant bits.
inline constexpr double two_pi_hi = 0x1.921fb5p+2;
inline constexpr double two_pi_lo = two_pi - two_pi_hi;
static_assert(two_pi_hi + two_pi_lo == two_pi);

// std::fmod(x, 2 pi), bit for bit, without the library's long division: r = x - n * 2 pi with n the
// whole turns in x. (x - n * two_pi_hi) is exact, and so is n * two_pi_lo; the one rounding left,
// in their difference, is exact too, as the remainder is representable.
inline double fmod_two_pi(double x) {
    const double turns = x * (1.0 / two_pi);
    if (!(std::fabs(turns) < 1.0e7)) return std::fmod(x, two_pi);  // large, infinite or NaN
    const double n = static_cast<double>(static_cast<std::int64_t>(turns));
    double r = (x - n * two_pi_hi) - n * two_pi_lo;
    // Within a few roundings of a whole number of turns, n can be one turn off either way.
    if (x >= 0.0) {
        if (r < 0.0) r += two_pi;
        else if (r >= two_pi) r -= two_pi;
    } else {
        if (r > 0.0) r -= two_pi;
        else if (r <= -two_pi) r += two_pi;
    }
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
