#pragma once
// The two ways the propagation does its arithmetic. The equations of the model are written once
// (propagator.cpp, deep_space.cpp); wherever they take a remainder by 2 pi, a sine and cosine, an
// atan2 or a power, they ask one of these:
// - PlainArithmetic: the library calls the published model is written with. It makes
//   Propagator::propagate_reference, the plain path that the tests hold the fast one to.
// - ShortcutArithmetic: the same quantities from what is already at hand (angle.hpp): remainders
//   without a division, sines and cosines of a small step's end from those of its start, the
//   semi-major axis at epoch kept from init; other sines and cosines are our own (sin_cos.hpp),
//   which several propagations at once compute lane by lane. It makes Propagator::propagate.
// The two agree to rounding: sgp4/tests/reference_path_test.cpp states how closely.

#include <cmath>

#include "angle.hpp"

namespace ambrelis::sgp4::detail {

inline constexpr double two_thirds = 2.0 / 3.0;

struct PlainArithmetic {
    // fmod(x, 2 pi).
    static double reduce(double x) { return std::fmod(x, two_pi); }

    // Sine and cosine of x.
    static SinCos sin_cos(double x) { return SinCos{std::sin(x), std::cos(x)}; }

    // Sine and cosine of b, where b = a + d and a's are known.
    static SinCos after_step(const SinCos& /*a*/, double /*d*/, double b) { return SinCos{std::sin(b), std::cos(b)}; }

    // The same for the Sun's and Moon's step from mean to true anomaly (|d| up to 0.11).
    static SinCos after_anomaly_step(const SinCos& /*a*/, double /*d*/, double b) {
        return SinCos{std::sin(b), std::cos(b)};
    }

    // Sine and cosine of atan2(s, c) + d.
    static SinCos after_step_from_direction(double s, double c, double d) {
        const double angle = std::atan2(s, c) + d;
        return SinCos{std::sin(angle), std::cos(angle)};
    }

    // Semi-major axis (earth radii) of the mean motion nm (rad/min): (xke / nm)^(2/3). ao is its
    // value at the epoch's mean motion no.
    static double semi_major_axis(double xke, double nm, double /*no*/, double /*ao*/) {
        return std::pow(xke / nm, two_thirds);
    }

    // Mean motion of the semi-major axis am: xke / am^1.5 (sqrt_am is the square root of am).
    static double mean_motion(double xke, double am, double /*sqrt_am*/) { return xke / std::pow(am, 1.5); }
};

struct ShortcutArithmetic {
    static double reduce(double x) { return fmod_two_pi(x); }

    // Our own, which several propagations at once can share lane by lane (sin_cos.hpp).
    static SinCos sin_cos(double x) { return detail::sin_cos(x); }

    static SinCos after_step(const SinCos& a, double d, double b) { return sin_cos_after_step(a, d, b); }

    static SinCos after_anomaly_step(const SinCos& a, double d, double /*b*/) { return turned_by_series<7>(a, d); }

    // atan2 ignores the common scale of s and c, and so does the division by their length.
    static SinCos after_step_from_direction(double s, double c, double d) {
        if (std::fabs(d) <= small_step_rad) {
            const double length = std::sqrt(s * s + c * c);
            return turned_by(SinCos{s / length, c / length}, d);
        }
        return detail::sin_cos(std::atan2(s, c) + d);
    }

    // The mean motion changes only under the resonance terms; otherwise it is the epoch's.
    static double semi_major_axis(double xke, double nm, double no, double ao) {
        return nm == no ? ao : PlainArithmetic::semi_major_axis(xke, nm, no, ao);
    }

    static double mean_motion(double xke, double am, double sqrt_am) { return xke / (am * sqrt_am); }
};

}  // namespace ambrelis::sgp4::detail
