#pragma once
// Sine and cosine of one angle together, for a double or for a vector of doubles (GCC's vector
// extensions): the same operations in the same order in every lane, so that several propagations at
// once (batch.cpp) give the one-set path's bits, where the C library's sine, which picks its code by
// processor at run time, could not be called in vector registers.
//
// The angle x (radians, |x| < sin_cos_direct_limit_rad) is reduced by the nearest whole multiple n of
// pi / 2, with pi / 2 in three parts (Cody and Waite) so that the remainder y + y_tail in
// [-pi / 4, pi / 4] keeps about 118 bits; the sine and cosine of the remainder come from the minimax
// polynomials of degree 13 and 14 of fdlibm's kernels (coefficients below), and n mod 4 picks and signs
// them. The result is within an ulp of the exact sine and cosine, which for about nine angles in ten is
// the library's result bit for bit (sgp4/tests/sin_cos_test.cpp measures both). Larger angles,
// infinities and NaN are left to the library by the callers below.

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ambrelis::sgp4::detail {

template <class T>
struct BasicSinCos {
    T sin, cos;
};
using SinCos = BasicSinCos<double>;

// Below this magnitude the reduction's products of n with the parts of pi / 2 are exact (n < 2^20).
inline constexpr double sin_cos_direct_limit_rad = 0x1p20;

namespace sin_cos_constants {
// pi / 2 in three parts: the first two have 33 significant bits each, the third is the rest.
inline constexpr double half_pi_1 = 0x1.921fb544p+0;
inline constexpr double half_pi_2 = 0x1.0b4611a6p-34;
inline constexpr double half_pi_3 = 0x1.3198a2e037073p-69;
inline constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
// Adding and subtracting 1.5 * 2^52 rounds to the nearest whole number, and leaves it in the low
// bits of the sum's significand, two's complement.
inline constexpr double round_shift = 0x1.8p52;

// The minimax coefficients of fdlibm's kernels: Copyright (C) 1993 by Sun Microsystems, Inc.
// All rights reserved. Developed at SunSoft, a Sun Microsystems, Inc. business. Permission to use,
// copy, modify, and distribute this software is freely granted, provided that this notice is
// preserved.
// sin r = r + S1 r^3 + ... + S6 r^13, |error / r| <= 2^-58 on [-pi / 4, pi / 4].
inline constexpr double S1 = -0x1.5555555555549p-3;
inline constexpr double S2 = 0x1.111111110f8a6p-7;
inline constexpr double S3 = -0x1.a01a019c161d5p-13;
inline constexpr double S4 = 0x1.71de357b1fe7dp-19;
inline constexpr double S5 = -0x1.ae5e68a2b9cebp-26;
inline constexpr double S6 = 0x1.5d93a5acfd57cp-33;
// cos r = 1 - r^2 / 2 + C1 r^4 + ... + C6 r^14, |error| <= 2^-58 on [-pi / 4, pi / 4].
inline constexpr double C1 = 0x1.555555555554cp-5;
inline constexpr double C2 = -0x1.6c16c16c15177p-10;
inline constexpr double C3 = 0x1.a01a019cb159p-16;
inline constexpr double C4 = -0x1.27e4f809c52adp-22;
inline constexpr double C5 = 0x1.1ee9ebdb4b1c4p-29;
inline constexpr double C6 = -0x1.8fae9be8838d4p-37;
}  // namespace sin_cos_constants

// Sine and cosine of x, |x| < sin_cos_direct_limit_rad, for T = double or a vector of doubles.
template <class T>
[[gnu::always_inline]] inline BasicSinCos<T> sin_cos_direct(T x) {
    using namespace sin_cos_constants;
    // n, the nearest whole number to x / (pi / 2): as a double, and its low bits as an integer.
    const T shifted = x * two_over_pi + round_shift;
    const T n = shifted - round_shift;
    const auto n_bits = [&shifted] {
        if constexpr (std::is_floating_point_v<T>) {
            return std::bit_cast<std::int64_t>(shifted);
        } else {
            return reinterpret_cast<decltype(shifted < shifted)>(shifted);  // the lanes' 64-bit integers
        }
    }();

    // y + y_tail = x - n pi / 2: the first two products are exact, the rounding of their difference is
    // carried into the tail with the third part.
    const T t = x - n * half_pi_1;
    const T p = n * half_pi_2;
    const T r = t - p;
    const T w = n * half_pi_3 - ((t - r) - p);
    const T y = r - w;
    const T y_tail = (r - y) - w;

    // The kernels, with the tail's first-order terms: sin(y + e) = sin y + e cos y,
    // cos(y + e) = cos y - e sin y.
    const T z = y * y;
    const T z2 = z * z;
    const T rs = S2 + z * (S3 + z * S4) + z * z2 * (S5 + z * S6);
    const T v = z * y;
    const T sin_y = y - ((z * (0.5 * y_tail - v * rs) - y_tail) - v * S1);
    const T rc = z * (C1 + z * (C2 + z * C3)) + z2 * z2 * (C4 + z * (C5 + z * C6));
    const T half_z = 0.5 * z;
    const T one_minus = 1.0 - half_z;
    const T cos_y = one_minus + (((1.0 - one_minus) - half_z) + (z * rc - y * y_tail));

    // Quadrant n mod 4: sin x = sin y, cos y, -sin y, -cos y; cos x = cos y, -sin y, -cos y, sin y.
    const auto odd = (n_bits & 1) != 0;
    const T sin_x = odd ? cos_y : sin_y;
    const T cos_x = odd ? sin_y : cos_y;
    return BasicSinCos<T>{((n_bits & 2) != 0) ? -sin_x : sin_x, (((n_bits + 1) & 2) != 0) ? -cos_x : cos_x};
}

// Sine and cosine of any double x: sin_cos_direct below the limit, else (and for infinities and NaN)
// the library's.
inline SinCos sin_cos(double x) {
    if (!(std::fabs(x) < sin_cos_direct_limit_rad)) return SinCos{std::sin(x), std::cos(x)};
    return sin_cos_direct(x);
}

}  // namespace ambrelis::sgp4::detail
