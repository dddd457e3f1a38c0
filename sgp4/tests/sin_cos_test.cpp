// Our sine and cosine: within an ulp of the exact values (the library's, themselves within half an
// ulp or so, stand in for them), the library's own beyond the direct range, and the same bits in every
// lane of a vector as for one double.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "../src/sin_cos.hpp"

namespace ambrelis::sgp4::detail {
namespace {

// How many representable doubles lie between a and b.
std::int64_t ulps_apart(double a, double b) {
    const auto ordered = [](double x) {
        const auto bits = std::bit_cast<std::int64_t>(x);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// Angles the propagation meets: small ones, a few turns, many turns (a mean anomaly years past epoch),
// and the doubles nearest whole multiples of pi / 2, where the reduction cancels most.
std::vector<double> sample_angles() {
    std::vector<double> angles{0.0, -0.0, 1e-300, -1e-300, 1e-8, std::numbers::pi / 4, -std::numbers::pi / 4};
    std::mt19937_64 random(1993);
    for (const double scale : {1.0, 7.0, 1e3, 1e5, sin_cos_direct_limit_rad}) {
        std::uniform_real_distribution<double> uniform(-scale, scale);
        for (int i = 0; i < 40000; ++i) angles.push_back(uniform(random));
    }
    for (int k = -40000; k <= 40000; k += 7) {
        const double x = k * (std::numbers::pi / 2);
        angles.push_back(x);
        angles.push_back(std::nextafter(x, 1e300));
        angles.push_back(std::nextafter(x, -1e300));
    }
    return angles;
}

TEST(SinCos, IsWithinAnUlpOfTheLibraryAndMostlyItsBits) {
    // pi / 2 in three parts holds far more than a double's bits of it.
    const long double parts = static_cast<long double>(sin_cos_constants::half_pi_1) +
                              static_cast<long double>(sin_cos_constants::half_pi_2) +
                              static_cast<long double>(sin_cos_constants::half_pi_3);
    EXPECT_LT(std::fabs(parts - std::numbers::pi_v<long double> / 2), 1e-18L);

    const std::vector<double> angles = sample_angles();
    std::size_t same_bits = 0;
    for (const double x : angles) {
        const SinCos ours = sin_cos(x);
        ASSERT_LE(ulps_apart(ours.sin, std::sin(x)), 1) << std::hexfloat << "sin " << x;
        ASSERT_LE(ulps_apart(ours.cos, std::cos(x)), 1) << std::hexfloat << "cos " << x;
        same_bits += static_cast<std::size_t>(ours.sin == std::sin(x)) + static_cast<std::size_t>(ours.cos == std::cos(x));
    }
    // An ulp apart is the exception: a systematic slip (a wrong coefficient or quadrant) shows here
    // long before it reaches a whole ulp.
    EXPECT_GT(same_bits, angles.size() * 2 * 8 / 10);
}

TEST(SinCos, LeavesLargeAndNonFiniteAnglesToTheLibrary) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double x : {sin_cos_direct_limit_rad, -sin_cos_direct_limit_rad, 3e7, -1e300, inf, -inf}) {
        const SinCos ours = sin_cos(x);
        const double sin = std::sin(x);
        const double cos = std::cos(x);
        if (std::isnan(sin)) {
            EXPECT_TRUE(std::isnan(ours.sin) && std::isnan(ours.cos)) << x;
        } else {
            EXPECT_EQ(ours.sin, sin) << std::hexfloat << x;
            EXPECT_EQ(ours.cos, cos) << std::hexfloat << x;
        }
    }
    const SinCos nan = sin_cos(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(nan.sin) && std::isnan(nan.cos));
}

typedef double Vector4 __attribute__((vector_size(32)));

TEST(SinCos, GivesEveryLaneOfAVectorTheBitsOfOneDouble) {
    const std::vector<double> angles = sample_angles();
    for (std::size_t i = 0; i + 4 <= angles.size(); i += 4) {
        const Vector4 x{angles[i], angles[i + 1], angles[i + 2], angles[i + 3]};
        const BasicSinCos<Vector4> lanes = sin_cos_direct(x);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const SinCos one = sin_cos_direct(x[lane]);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(lanes.sin[lane]), std::bit_cast<std::uint64_t>(one.sin))
                << std::hexfloat << x[lane];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(lanes.cos[lane]), std::bit_cast<std::uint64_t>(one.cos))
                << std::hexfloat << x[lane];
        }
    }
}

}  // namespace
}  // namespace ambrelis::sgp4::detail
