// Detailed passes: the same passes as predict_passes with the peak to the second, the track, the
// search back for a pass already up, and when the satellite can be seen, on made-up tracks where
// the answer is known and on the ISS against figures computed independently.
#include "ambrelis/core/pass_details.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/passes.hpp"

namespace ambrelis::core {
namespace {

constexpr double kJ2000Jd = 2451545.0;  // 2000-01-01T12:00:00Z: 07:00 in Atlanta, the Sun at -8.8 rising
constexpr double kOneSecond = 1.0 / 86400.0;

const Observer kAtlanta = Observer::atlanta();

// A made-up satellite: altitude from a profile of seconds after start_jd, azimuth = seconds / 10,
// and a TEME position 7000 km from the Earth's centre either towards the Sun (sunlit) or away from
// it (in the umbra).
struct MadeUpTrack {
    double start_jd;
    std::function<double(double)> altitude_at_s;
    std::function<bool(double)> in_shadow_at_s = [](double) { return false; };
    std::function<bool(double)> fails_at_s = [](double) { return false; };

    SightingAtJd sightings() const {
        return [*this](double jd) -> std::optional<Sighting> {
            const double s = (jd - start_jd) * 86400.0;
            if (fails_at_s(s)) {
                return std::nullopt;
            }
            const auto sun = sun_position_km(Time{jd});
            const double scale = (in_shadow_at_s(s) ? -7000.0 : 7000.0) / std::hypot(sun[0], sun[1], sun[2]);
            return Sighting{AltAz{altitude_at_s(s), s / 10.0}, {sun[0] * scale, sun[1] * scale, sun[2] * scale}};
        };
    }
};

// Up between rise_s and set_s, a triangle peaking at peak_alt halfway; -5 outside.
std::function<double(double)> triangle(double rise_s, double set_s, double peak_alt) {
    return [=](double s) {
        if (!(s > rise_s && s < set_s)) {
            return -5.0;
        }
        const double half = 0.5 * (set_s - rise_s);
        return peak_alt * (1.0 - std::fabs(s - (rise_s + half)) / half);
    };
}

double seconds_after(double jd, double start_jd) { return (jd - start_jd) * 86400.0; }

// When the Sun passes -6 degrees over Atlanta in the hour after start_jd, to a millisecond.
double sun_passes_dark_sky_limit_s(double start_jd) {
    const auto dark_at = [start_jd](double s) {
        return body_altaz(Body::Sun, kAtlanta, Time{start_jd + s * kOneSecond}).altitude_deg < kDarkSkySunAltitudeDeg;
    };
    const bool dark_at_start = dark_at(0.0);
    double lo = 0.0;
    double hi = 3600.0;
    while (hi - lo > 1e-3) {
        const double mid = 0.5 * (lo + hi);
        (dark_at(mid) == dark_at_start ? lo : hi) = mid;
    }
    return lo;
}

TEST(PassDetails, TriangleGivesPredictPassesInstantsAndTheTruePeak) {
    const MadeUpTrack track{kJ2000Jd, triangle(137.0, 731.0, 40.0)};
    const auto passes = predict_pass_details_with(track.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 10.0);
    ASSERT_EQ(passes.size(), 1u);
    const PassDetails& p = passes[0];
    // The same bisection as predict_passes: rise 137.109375 s, set 731.015625 s.
    EXPECT_NEAR(seconds_after(p.rise.jd_utc, kJ2000Jd), 137.109375, 1e-4);
    EXPECT_NEAR(seconds_after(p.set.jd_utc, kJ2000Jd), 731.015625, 1e-4);
    EXPECT_NEAR(p.duration_s, 593.90625, 1e-4);
    EXPECT_FALSE(p.under_way);
    // The apex at 434 s, where the ten-second samples read 39.58: found within a second.
    EXPECT_NEAR(seconds_after(p.peak.jd_utc, kJ2000Jd), 434.0, 1.0);
    EXPECT_GT(p.peak.altitude_deg, 39.9);
    EXPECT_NEAR(p.peak.azimuth_deg * 10.0, seconds_after(p.peak.jd_utc, kJ2000Jd), 2e-3);
    // Rise, every ten seconds, then the set: 60 samples and the set.
    ASSERT_EQ(p.track.size(), 61u);
    EXPECT_EQ(p.track.front().jd_utc, p.rise.jd_utc);
    EXPECT_EQ(p.track.back().jd_utc, p.set.jd_utc);
    for (std::size_t i = 1; i + 1 < p.track.size(); ++i) {
        EXPECT_NEAR(seconds_after(p.track[i].jd_utc, p.track[i - 1].jd_utc), 10.0, 2e-3) << i;
    }
}

TEST(PassDetails, PeakRuleIsPredictPassesRuleOnTheRefinedPeak) {
    // Samples read at most 39.58 here: a minimum of 39.9 drops the pass from predict_passes only.
    const MadeUpTrack track{kJ2000Jd, triangle(137.0, 731.0, 40.0)};
    EXPECT_EQ(predict_pass_details_with(track.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 39.9).size(), 1u);
    EXPECT_TRUE(predict_pass_details_with(track.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 40.1).empty());
}

TEST(PassDetails, PassUnderWayAtTheStartKeepsItsRealRise) {
    // Up from 250 s before the start until 301 s after it (predict_passes puts the rise at -59.77 s).
    const MadeUpTrack track{kJ2000Jd, [](double s) { return s > -250.0 && s < 301.0 ? 10.0 : -5.0; }};
    const auto passes = predict_pass_details_with(track.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 0.0);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_TRUE(passes[0].under_way);
    EXPECT_NEAR(seconds_after(passes[0].rise.jd_utc, kJ2000Jd), -250.0, 0.5);
    EXPECT_NEAR(seconds_after(passes[0].set.jd_utc, kJ2000Jd), 301.0, 0.5);

    // Up all of the day searched back: the earliest instant examined stands as the rise.
    const MadeUpTrack always{kJ2000Jd, [](double s) { return s < 301.0 ? 10.0 : -5.0; }};
    const auto long_pass = predict_pass_details_with(always.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 0.0);
    ASSERT_EQ(long_pass.size(), 1u);
    EXPECT_TRUE(long_pass[0].under_way);
    EXPECT_NEAR(long_pass[0].rise.jd_utc, kJ2000Jd - kRiseSearchBackDays, 1e-6);
    EXPECT_GT(long_pass[0].rise.altitude_deg, 0.0);
}

TEST(PassDetails, FailedInstantsLeaveGapsInTheTrack) {
    const auto fails = [](double s) { return s > 195.0 && s < 245.0; };  // five track samples
    const MadeUpTrack track{kJ2000Jd, triangle(137.0, 731.0, 40.0), [](double) { return false; }, fails};
    const auto passes = predict_pass_details_with(track.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 10.0);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].track.size(), 56u);
    for (const SkyPoint& point : passes[0].track) {
        EXPECT_FALSE(fails(seconds_after(point.jd_utc, kJ2000Jd)));
    }
}

TEST(PassDetails, VisibleWhileSunlitInADarkSky) {
    // 2000-01-02T00:00Z, 19:00 in Atlanta: dark, the Sun far below -6.
    const double night_jd = kJ2000Jd + 0.5;
    ASSERT_LT(body_altaz(Body::Sun, kAtlanta, Time{night_jd}).altitude_deg, -12.0);
    const auto profile = triangle(137.0, 731.0, 40.0);

    const MadeUpTrack lit{night_jd, profile};
    const auto whole = predict_pass_details_with(lit.sightings(), kAtlanta, Time{night_jd}, 1.0, 0.0);
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_TRUE(whole[0].visible);
    EXPECT_NEAR(seconds_after(whole[0].visible->start_jd_utc, night_jd), 137.1, 0.6);
    EXPECT_NEAR(seconds_after(whole[0].visible->end_jd_utc, night_jd), 731.0, 0.6);
    EXPECT_LT(whole[0].sun_altitude_at_peak_deg, -12.0);

    // Leaves the Earth's shadow at 300 s, enters it again at 600 s.
    const MadeUpTrack eclipsed{night_jd, profile, [](double s) { return s < 300.0 || s >= 600.0; }};
    const auto part = predict_pass_details_with(eclipsed.sightings(), kAtlanta, Time{night_jd}, 1.0, 0.0);
    ASSERT_EQ(part.size(), 1u);
    ASSERT_TRUE(part[0].visible);
    EXPECT_NEAR(seconds_after(part[0].visible->start_jd_utc, night_jd), 300.0, 0.5);
    EXPECT_NEAR(seconds_after(part[0].visible->end_jd_utc, night_jd), 600.0, 0.5);

    // Sunlit only for six seconds after the rise, or five before the set: shorter than the track's
    // step, found all the same.
    const MadeUpTrack after_rise{night_jd, profile, [](double s) { return s >= 143.0; }};
    const auto early = predict_pass_details_with(after_rise.sightings(), kAtlanta, Time{night_jd}, 1.0, 0.0);
    ASSERT_TRUE(early[0].visible);
    EXPECT_NEAR(seconds_after(early[0].visible->start_jd_utc, night_jd), 137.1, 0.6);
    EXPECT_NEAR(seconds_after(early[0].visible->end_jd_utc, night_jd), 143.0, 0.5);
    const MadeUpTrack before_set{night_jd, profile, [](double s) { return s < 726.0; }};
    const auto late = predict_pass_details_with(before_set.sightings(), kAtlanta, Time{night_jd}, 1.0, 0.0);
    ASSERT_TRUE(late[0].visible);
    EXPECT_NEAR(seconds_after(late[0].visible->start_jd_utc, night_jd), 726.0, 0.5);
    EXPECT_NEAR(seconds_after(late[0].visible->end_jd_utc, night_jd), 731.0, 0.6);

    // In the shadow throughout: not visible.
    const MadeUpTrack dark{night_jd, profile, [](double) { return true; }};
    EXPECT_FALSE(predict_pass_details_with(dark.sightings(), kAtlanta, Time{night_jd}, 1.0, 0.0)[0].visible);

    // The minimum altitude: above 30 degrees only between 359.75 s and 508.25 s.
    const auto high = predict_pass_details_with(lit.sightings(), kAtlanta, Time{night_jd}, 1.0, 30.0);
    ASSERT_TRUE(high[0].visible);
    EXPECT_NEAR(seconds_after(high[0].visible->start_jd_utc, night_jd), 359.75, 0.5);
    EXPECT_NEAR(seconds_after(high[0].visible->end_jd_utc, night_jd), 508.25, 0.5);
}

TEST(PassDetails, DawnEndsTheVisibleSpan) {
    // A sunlit pass across the moment the Sun climbs through -6 degrees.
    const double dawn_s = sun_passes_dark_sky_limit_s(kJ2000Jd);
    ASSERT_GT(dawn_s, 400.0);
    const MadeUpTrack track{kJ2000Jd, triangle(dawn_s - 300.0, dawn_s + 300.0, 40.0)};
    const auto passes = predict_pass_details_with(track.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 0.0);
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_TRUE(passes[0].visible);
    EXPECT_NEAR(seconds_after(passes[0].visible->start_jd_utc, kJ2000Jd), dawn_s - 300.0, 0.6);
    EXPECT_NEAR(seconds_after(passes[0].visible->end_jd_utc, kJ2000Jd), dawn_s, 0.5);
    EXPECT_NEAR(passes[0].sun_altitude_at_peak_deg, kDarkSkySunAltitudeDeg, 0.01);

    // An hour later the sky is bright throughout.
    const MadeUpTrack later{kJ2000Jd, triangle(dawn_s + 3600.0, dawn_s + 4200.0, 40.0)};
    const auto day = predict_pass_details_with(later.sightings(), kAtlanta, Time{kJ2000Jd}, 1.0, 0.0);
    ASSERT_EQ(day.size(), 1u);
    EXPECT_FALSE(day[0].visible);
}

// Visible for three seconds or less, between two of the track's ten-second points (the first at
// 137.11 s, then every ten seconds): each condition's changes are found between the points, and
// the span's ends to a tenth of a second.
TEST(PassDetails, ShortVisibleStretchBetweenTrackPointsIsFound) {
    const double night_jd = kJ2000Jd + 0.5;  // 19:00 in Atlanta, dark
    const double dusk_jd = kJ2000Jd + 0.45;  // 17:48 in Atlanta, the Sun sinking towards -6
    const double dusk_s = sun_passes_dark_sky_limit_s(dusk_jd);
    ASSERT_GT(dusk_s, 600.0);
    const struct {
        const char* what;
        double start_jd;
        MadeUpTrack track;
        double min_alt_deg;
        double from_s;
        double until_s;
    } cases[] = {
        {"out of the shadow at 503 s, below the minimum from 506 s, between the points at 497.1 and 507.1",
         night_jd, MadeUpTrack{night_jd, triangle(137.0, 731.0, 40.0), [](double s) { return s < 503.0; }},
         40.0 * (1.0 - 72.0 / 297.0), 503.0, 506.0},
        {"above the minimum of 39.9 only around the apex at 434 s, between the points at 427.1 and 437.1",
         night_jd, MadeUpTrack{night_jd, triangle(137.0, 731.0, 40.0)}, 39.9, 434.0 - 0.7425, 434.0 + 0.7425},
        {"the sky turns dark 4.5 s after a point, the satellite enters the shadow 3 s later", dusk_jd,
         MadeUpTrack{dusk_jd, triangle(dusk_s - 295.5 + 0.1, dusk_s + 294.5, 40.0),
                     [dusk_s](double s) { return s >= dusk_s + 3.0; }},
         0.0, dusk_s, dusk_s + 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto passes = predict_pass_details_with(c.track.sightings(), kAtlanta, Time{c.start_jd}, 1.0, c.min_alt_deg);
        ASSERT_EQ(passes.size(), 1u);
        const PassDetails& p = passes[0];
        // No track point lies inside the stretch.
        for (const SkyPoint& point : p.track) {
            const double s = seconds_after(point.jd_utc, c.start_jd);
            EXPECT_FALSE(s >= c.from_s && s <= c.until_s) << s;
        }
        ASSERT_TRUE(p.visible);
        EXPECT_NEAR(seconds_after(p.visible->start_jd_utc, c.start_jd), c.from_s, 0.1);
        EXPECT_NEAR(seconds_after(p.visible->end_jd_utc, c.start_jd), c.until_s, 0.1);
    }
}

// The ISS over Atlanta for three days from 2026-08-22T00:00Z, against bench/peers/visibility_check.py
// (the set propagated by python3-sgp4, the Sun from ERFA, its own shadow cones; spans bisected to
// 0.05 s). The core's spans end within 0.4 s of these over the whole 14 days; held to 2 s.
TEST(PassDetails, IssOverAtlantaAgreesWithTheIndependentComputation) {
    const SatelliteModel iss(std::get<sgp4::ElementSet>(
        sgp4::parse_element_set("ISS (ZARYA)", "1 25544U 98067A   26234.50053383  .00009133  00000+0  17025-3 0  9997",
                                "2 25544  51.6331 331.8814 0007668  72.6488 287.5339 15.49570248582031")));
    const auto passes = predict_pass_details(iss, kAtlanta, Time{2461274.5}, 3.0, 0.0);
    ASSERT_EQ(passes.size(), 22u);
    const auto rising_at = [&passes](double rise_jd) -> const PassDetails& {
        for (const PassDetails& p : passes) {
            if (std::fabs(p.rise.jd_utc - rise_jd) < kOneSecond) {
                return p;
            }
        }
        ADD_FAILURE() << "no pass rising at " << rise_jd;
        return passes.front();
    };
    const struct {
        double rise_jd;
        double start_jd;  // 0: not visible
        double end_jd;
        const char* what;
    } cases[] = {
        {2461274.81085883, 2461274.81780288, 2461274.81826986, "visible 07:37:38 to 07:38:19"},
        {2461274.87855089, 2461274.88233696, 2461274.88525119, "visible 09:10:34 to 09:14:46"},
        {2461275.91391330, 2461275.91485701, 2461275.91880534, "visible 09:57:24 to 10:03:05 the next day"},
        {2461274.94782715, 0.0, 0.0, "rising 10:44, the Sun at -4 degrees at the peak"},
        {2461274.74638401, 0.0, 0.0, "rising 05:54, peak 1.6 degrees, not visible"},
    };
    constexpr double kTwoSeconds = 2.0 * kOneSecond;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PassDetails& p = rising_at(c.rise_jd);
        if (c.start_jd == 0.0) {
            EXPECT_FALSE(p.visible);
            continue;
        }
        ASSERT_TRUE(p.visible);
        EXPECT_NEAR(p.visible->start_jd_utc, c.start_jd, kTwoSeconds);
        EXPECT_NEAR(p.visible->end_jd_utc, c.end_jd, kTwoSeconds);
        EXPECT_LT(p.sun_altitude_at_peak_deg, kDarkSkySunAltitudeDeg);
    }
}

}  // namespace
}  // namespace ambrelis::core
