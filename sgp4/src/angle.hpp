#pragma once
// Angle arithmetic of the propagation: reduction to one turn, and sines and cosines of an angle
// moved by a small step from those of the angle before the step.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "sin_cos.hpp"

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
        if (r < 0.0)
            r += two_pi;
        else if (r >= two_pi)
            r -= two_pi;
    } else {
        if (r > 0.0)
            r -= two_pi;
        else if (r <= -two_pi)
            r += two_pi;
    }
    return std::copysign(r, x);  // fmod keeps the sign of x, also for a zero remainder
}

// The series below take T = double, or a vector of doubles (GCC's vector extensions) for several
// propagations at once (batch.cpp): the same operations in the same order, lane by lane. They are
// always inlined, so that batch.cpp's AVX2 code has them in AVX2 too.

// c[0] + x (c[1] + x (c[2] + ... + x c[terms - 1])).
template <std::size_t terms, std::size_t N, class T>
[[gnu::always_inline]] inline T polynomial(const std::array<double, N>& c, T x) {
    static_assert(terms >= 1 && terms <= N);
    T sum = c[terms - 1] - T{};  // c - 0 is c, and broadcasts it to every lane of a vector
    for (std::size_t k = terms - 1; k-- > 0;) sum = c[k] + x * sum;
    return sum;
}

// Coefficients of the Taylor series sin d = d + d^3 (-1/3! + d^2 (1/5! - ...)) and
// cos d - 1 = d^2 (-1/2! + d^2 (1/4! - ...)).
inline constexpr std::array<double, 6> sin_series{-1.0 / 6.0,     1.0 / 120.0,       -1.0 / 5040.0,
                                                  1.0 / 362880.0, -1.0 / 39916800.0, 1.0 / 6227020800.0};
inline constexpr std::array<double, 7> cos_minus_1_series{
    -1.0 / 2.0, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0, -1.0 / 87178291200.0};

// Sine and cosine of a + d from those of a and the series of sin d and cos d - 1 up to the terms
// in d^(2 n - 1) and d^(2 n): sin(a + d) = sin a + (cos a sin d + sin a (cos d - 1)), likewise cos.
template <std::size_t n, class T>
[[gnu::always_inline]] inline BasicSinCos<T> turned_by_series(const BasicSinCos<T>& a, T d) {
    const T d2 = d * d;
    const T sin_d = d + d * d2 * polynomial<n - 1>(sin_series, d2);
    const T cos_d_minus_1 = d2 * polynomial<n>(cos_minus_1_series, d2);
    return BasicSinCos<T>{a.sin + (a.cos * sin_d + a.sin * cos_d_minus_1),
                          a.cos + (a.cos * cos_d_minus_1 - a.sin * sin_d)};
}

// Steps up to this size (radians) are taken by the angle-sum formulas: Kepler's equation once
// near its solution, the short-period corrections, the change of inclination since epoch.
inline constexpr double small_step_rad = 0.01;

// Sine and cosine of a + d, for |d| <= small_step_rad, from those of a: the series to d^8 are
// within an ulp of the library's sine and cosine of d, the same bits for nearly every d.
template <class T>
[[gnu::always_inline]] inline BasicSinCos<T> turned_by(const BasicSinCos<T>& a, T d) {
    return turned_by_series<4>(a, d);
}

// Sine and cosine of b = a + d: turned from those of a for a small step d, else sin_cos(b).
inline SinCos sin_cos_after_step(const SinCos& a, double d, double b) {
    if (std::fabs(d) <= small_step_rad) return turned_by(a, d);
    return sin_cos(b);
}

}  // namespace ambrelis::sgp4::detail
