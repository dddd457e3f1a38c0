// The angle arithmetic of the propagation: the reduction to one turn must give std::fmod's bits
// (the verification tolerances would not notice a rounding slip), and the sines and cosines after
// a step must agree with the library's to rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "../src/angle.hpp"

namespace ambrelis::sgp4::detail {
namespace {

void expect_same_bits_as_fmod(double x) {
    const double expected = std::fmod(x, two_pi);
    const double reduced = fmod_two_pi(x);
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(reduced)) << "x = " << x;
        return;
    }
    EXPECT_EQ(reduced, expected) << std::hexfloat << "x = " << x;
    EXPECT_EQ(std::signbit(reduced), std::signbit(expected)) << std::hexfloat << "x = " << x;
}

TEST(FmodTwoPi, GivesTheLibraryBitsNearWholeTurnsAndElsewhere) {
    // Within a few ulps of whole turns the quotient rounds across the integer.
    for (int k = -20000; k <= 20000; ++k) {
        double up = k * two_pi;
        double down = up;
        for (int step = 0; step <= 4; ++step) {
            expect_same_bits_as_fmod(up);
            expect_same_bits_as_fmod(down);
            up = std::nextafter(up, std::numeric_limits<double>::infinity());
            down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        }
    }
    std::mt19937_64 random(20061);
    for (const double scale : {1e-3, 1.0, 10.0, 1e3, 1e6, 5e7}) {
        std::uniform_real_distribution<double> uniform(-scale, scale);
        for (int i = 0; i < 20000; ++i) expect_same_bits_as_fmod(uniform(random));
    }
    // Zeros keep their sign; beyond the exact range, and for non-finite values, the library's own.
    for (const double x : {0.0, -0.0, 1e-300, -two_pi, 1e8, -3e15, 1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        expect_same_bits_as_fmod(x);
    }
}

TEST(SinCosAfterStep, AgreesWithTheLibraryToRounding) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    std::uniform_real_distribution<double> small_step(-small_step_rad, small_step_rad);
    std::uniform_real_distribution<double> moon_step(-0.11, 0.11);  // the lunar-solar terms' largest
    for (int i = 0; i < 20000; ++i) {
        const double a = angle(random);
        const SinCos at_a{std::sin(a), std::cos(a)};
        const double d = small_step(random);
        const double e = moon_step(random);
        const SinCos after_small = sin_cos_after_step(at_a, d, a + d);
        const SinCos after_moon = turned_by_series<7>(at_a, e);
        // a + d itself is rounded (up to 4.4e-16 here); the rest is the roundings of the sums.
        EXPECT_NEAR(after_small.sin, std::sin(a + d), 1e-15) << "a = " << a << ", d = " << d;
        EXPECT_NEAR(after_small.cos, std::cos(a + d), 1e-15) << "a = " << a << ", d = " << d;
        EXPECT_NEAR(after_moon.sin, std::sin(a + e), 1e-15) << "a = " << a << ", d = " << e;
        EXPECT_NEAR(after_moon.cos, std::cos(a + e), 1e-15) << "a = " << a << ", d = " << e;
    }
    // A larger step takes the sine and cosine of the angle after the step afresh.
    const SinCos after_large = sin_cos_after_step(SinCos{0.0, 1.0}, 0.5, 0.5);
    EXPECT_EQ(after_large.sin, sin_cos(0.5).sin);
    EXPECT_EQ(after_large.cos, sin_cos(0.5).cos);
}

}  // namespace
}  // namespace ambrelis::sgp4::detail
