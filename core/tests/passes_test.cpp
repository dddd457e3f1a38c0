#include "ambrelis/core/passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace ambrelis::core {
namespace {

constexpr double kStartJd = 2451545.0;  // 2000-01-01T12:00:00Z
const Time kStart{kStartJd};

double seconds_after_start(double jd_utc) { return (jd_utc - kStartJd) * 86400.0; }

// A substitute propagation: altitude from a profile of seconds after the start, azimuth = seconds / 10
// (so every reported azimuth tells the instant it was taken at). fails_at marks instants that fail.
AltAzAtJd profile(std::function<double(double)> altitude_at_s, std::function<bool(double)> fails_at = nullptr) {
    return
        [altitude_at_s = std::move(altitude_at_s), fails_at = std::move(fails_at)](double jd) -> std::optional<AltAz> {
            const double s = seconds_after_start(jd);
            if (fails_at && fails_at(s)) {
                return std::nullopt;
            }
            return AltAz{altitude_at_s(s), s / 10.0};
        };
}

// Above the horizon exactly between 137 s and 731 s, peaking at 40 at 434 s, -5 outside.
double triangle(double s) {
    if (s > 137.0 && s < 731.0) {
        return s <= 434.0 ? 40.0 * (s - 137.0) / 297.0 : 40.0 * (731.0 - s) / 297.0;
    }
    return -5.0;
}

// The triangle, and the same triangle again one hour later.
double two_triangles(double s) { return s < 3000.0 ? triangle(s) : triangle(s - 3600.0); }

std::function<bool(double)> near(double at_s) {
    return [at_s](double s) { return std::abs(s - at_s) < 5e-3; };
}

TEST(PredictPasses, TriangleProfileGivesTheRefinedPass) {
    const auto passes = predict_passes_with(profile(triangle), kStart, 1.0, 10.0);
    ASSERT_EQ(passes.size(), 1u);
    const Pass& p = passes[0];
    // The bisections end on 0.46875 s brackets: rise 137.109375 s, set 731.015625 s; the peak is
    // the sample at rise + 300 s (30 repeated additions of ten seconds to a Julian date, each rounded
    // to the date's 40 microsecond resolution, hence the wider tolerance on sample instants).
    EXPECT_NEAR(seconds_after_start(p.rise_jd_utc), 137.109375, 1e-4);
    EXPECT_NEAR(seconds_after_start(p.peak_jd_utc), 437.109375, 2e-3);
    EXPECT_NEAR(seconds_after_start(p.set_jd_utc), 731.015625, 1e-4);
    EXPECT_NEAR(p.rise_az_deg * 10.0, 137.109375, 1e-4);
    EXPECT_NEAR(p.set_az_deg * 10.0, 731.015625, 1e-4);
    EXPECT_NEAR(p.peak_az_deg * 10.0, 437.109375, 2e-3);
    EXPECT_NEAR(p.peak_alt_deg, 39.5813, 1e-4);
    EXPECT_NEAR(p.duration_s, 593.90625, 1e-4);
}

TEST(PredictPasses, PeakBelowTheMinimumDropsThePass) {
    EXPECT_TRUE(predict_passes_with(profile(triangle), kStart, 1.0, 50.0).empty());
}

TEST(PredictPasses, MinimumEqualToThePeakKeepsThePassAndEqualSamplesKeepTheEarliest) {
    // Up between 137 s and 731 s: 10 until 300 s, then a flat 30. Every sample from 307.1 s on is 30.
    const auto plateau = [](double s) { return s > 137.0 && s < 731.0 ? (s < 300.0 ? 10.0 : 30.0) : -5.0; };
    const auto kept = predict_passes_with(profile(plateau), kStart, 1.0, 30.0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].peak_alt_deg, 30.0);
    EXPECT_NEAR(kept[0].peak_az_deg * 10.0, 307.109375, 2e-3);
    EXPECT_NEAR(seconds_after_start(kept[0].peak_jd_utc), 307.109375, 2e-3);

    EXPECT_TRUE(predict_passes_with(profile(plateau), kStart, 1.0, std::nextafter(30.0, 31.0)).empty());
}

TEST(PredictPasses, AlreadyUpAtTheStartRisesJustUnderAMinuteBefore) {
    const auto passes =
        predict_passes_with(profile([](double s) { return s < 301.0 ? 10.0 : -5.0; }), kStart, 1.0, 0.0);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_NEAR(seconds_after_start(passes[0].rise_jd_utc), -59.765625, 1e-4);
    EXPECT_NEAR(passes[0].rise_az_deg * 10.0, -59.765625, 1e-4);
    EXPECT_NEAR(passes[0].set_az_deg * 10.0, 301.0, 0.25);
}

TEST(PredictPasses, StillUpAtTheLastScanInstantIsNotReported) {
    std::vector<double> scanned_s;
    const AltAzAtJd rising_at_200 = [&scanned_s](double jd) -> std::optional<AltAz> {
        scanned_s.push_back(seconds_after_start(jd));
        return AltAz{scanned_s.back() > 200.0 ? 10.0 : -5.0, 0.0};
    };
    // 0.01 days is 14.4 minutes: 14 steps, so 15 instants from 0 s to 840 s.
    EXPECT_TRUE(predict_passes_with(rising_at_200, kStart, 0.01, 0.0).empty());
    ASSERT_EQ(scanned_s.size(), 15u);
    EXPECT_NEAR(scanned_s.back(), 840.0, 1e-3);
}

TEST(PredictPasses, EmptyOrInvalidWindowExaminesOnlyTheStart) {
    for (const double days : {0.0, -1.0, -1e300, 1e-9, std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<double> scanned_jd;
        const AltAzAtJd always_up = [&scanned_jd](double jd) -> std::optional<AltAz> {
            scanned_jd.push_back(jd);
            return AltAz{45.0, 0.0};
        };
        EXPECT_TRUE(predict_passes_with(always_up, kStart, days, 0.0).empty()) << days;
        ASSERT_EQ(scanned_jd.size(), 1u) << days;
        EXPECT_EQ(scanned_jd[0], kStartJd);
    }
}

TEST(PredictPasses, PassBetweenTwoScanInstantsIsMissed) {
    const auto between = [](double s) { return s > 70.0 && s < 110.0 ? 20.0 : -5.0; };
    EXPECT_TRUE(predict_passes_with(profile(between), kStart, 1.0, 0.0).empty());
}

TEST(PredictPasses, PassesComeInTimeOrder) {
    const auto passes = predict_passes_with(profile(two_triangles), kStart, 1.0, 10.0);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_NEAR(seconds_after_start(passes[0].rise_jd_utc), 137.109375, 1e-4);
    EXPECT_NEAR(seconds_after_start(passes[1].rise_jd_utc), 3600.0 + 137.109375, 1e-4);
    EXPECT_NEAR(passes[1].duration_s, passes[0].duration_s, 1e-3);
}

TEST(PredictPasses, PropagationFailures) {
    const struct {
        const char* what;
        std::function<bool(double)> fails_at;
        std::size_t expected_passes;
        double first_peak_s;  // sample instant of the first reported peak
    } cases[] = {
        // Scan instants 300 s and 360 s inside the first pass: skipped, the pass stays whole.
        {"scan instants inside a pass", [](double s) { return near(300.0)(s) || near(360.0)(s); }, 2, 437.109375},
        // Midpoints of the first rise bisection: the first pass is dropped.
        {"rise bisection", [](double s) { return s > 136.0 && s < 139.0; }, 1, 3600.0 + 437.109375},
        // Midpoints of the first set bisection.
        {"set bisection", [](double s) { return s > 730.0 && s < 732.0; }, 1, 3600.0 + 437.109375},
        // Exactly the refined rise: its peak sample is skipped, its azimuth fails, the pass is dropped.
        {"rise azimuth", near(137.109375), 1, 3600.0 + 437.109375},
        {"set azimuth", near(731.015625), 1, 3600.0 + 437.109375},
        // The best peak sample: the next best one (rise + 290 s) becomes the peak.
        {"peak sample", near(437.109375), 2, 427.109375},
    };
    for (const auto& c : cases) {
        const auto passes = predict_passes_with(profile(two_triangles, c.fails_at), kStart, 1.0, 10.0);
        ASSERT_EQ(passes.size(), c.expected_passes) << c.what;
        EXPECT_NEAR(passes[0].peak_az_deg * 10.0, c.first_peak_s, 2e-3) << c.what;
        EXPECT_NEAR(passes[0].duration_s, 593.90625, 1e-3) << c.what;
    }
}

}  // namespace
}  // namespace ambrelis::core
