#pragma once
// A golden-section search for the maximum of a function of time that is unimodal within a bracket.
// Internal to the core.

#include "ambrelis/core/units.hpp"

namespace ambrelis::core::detail {

inline constexpr double kGoldenFraction = 0.6180339887498949;  // (sqrt 5 - 1) / 2

// Narrows [a, b] (Julian dates) around f's maximum until it is at most `bracket_s` seconds wide;
// returns its middle. On a tie the earlier probe is kept. f is called with each probe once.
template <class F>
double golden_section_maximum(F& f, double a, double b, double bracket_s) {
    double c = b - kGoldenFraction * (b - a);
    double d = a + kGoldenFraction * (b - a);
    double fc = f(c);
    double fd = f(d);
    while ((b - a) * kSecondsPerDay > bracket_s) {
        if (fc >= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kGoldenFraction * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kGoldenFraction * (b - a);
            fd = f(d);
        }
    }
    return 0.5 * (a + b);
}

}  // namespace ambrelis::core::detail
