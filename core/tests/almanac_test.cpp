// The almanac against astropy (bench/peers/almanac_vs_astropy.py's reference: its built-in
// ephemeris, UT1 = UTC, no refraction, the same standard altitudes), UTC days; and the Moon's age
// against a known new moon.
#include "ambrelis/core/almanac.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ambrelis::core {
namespace {

constexpr double kToleranceS = 5.0;
constexpr double kUnixEpochJd = 2440587.5;

// The UTC day's events, and the night from the observer's mean solar noon (the local noon of a
// zone that follows its longitude).
Almanac almanac_of_utc_day(double latitude_deg, double longitude_deg, double elevation_m, int day_since_1970) {
    const double midnight = kUnixEpochJd + day_since_1970;
    const double noon = midnight + 0.5 - longitude_deg / 360.0;
    return compute_almanac({"", latitude_deg, longitude_deg, elevation_m}, {midnight, midnight + 1.0},
                           {noon, noon + 1.0});
}

void expect_time(std::optional<double> ours, std::optional<double> reference, const std::string& what) {
    ASSERT_EQ(ours.has_value(), reference.has_value()) << what;
    if (ours) {
        EXPECT_NEAR((*ours - *reference) * 86400.0, 0.0, kToleranceS) << what;
    }
}

struct EventCase {
    std::string what;
    std::optional<double> (*pick)(const Almanac&);
    std::optional<double> astropy_jd;
};

// 2026-12-18 (UTC day) at 40 N, 105.3 W, 1600 m.
TEST(Almanac, TimesAtAMidLatitudeAgreeWithAstropy) {
    const Almanac a = almanac_of_utc_day(40.0, -105.3, 1600.0, 20805);
    const EventCase cases[] = {
        {"sun rise", [](const Almanac& x) { return x.sun.rise_jd_utc; }, 2461393.0957821733},
        {"sun transit", [](const Almanac& x) { return x.sun.transit_jd_utc; }, 2461393.2902270416},
        {"sun set", [](const Almanac& x) { return x.sun.set_jd_utc; }, 2461393.48464436},
        {"moon rise", [](const Almanac& x) { return x.moon.rise_jd_utc; }, 2461393.316033893},
        {"moon transit", [](const Almanac& x) { return x.moon.transit_jd_utc; }, 2461392.562821071},
        {"moon set", [](const Almanac& x) { return x.moon.set_jd_utc; }, 2461392.8338561584},
        {"civil begin", [](const Almanac& x) { return x.civil.begin_jd_utc; }, 2461393.074544483},
        {"civil end", [](const Almanac& x) { return x.civil.end_jd_utc; }, 2461392.505609936},
        {"astronomical begin", [](const Almanac& x) { return x.astronomical.begin_jd_utc; }, 2461393.0279555856},
        {"astronomical end", [](const Almanac& x) { return x.astronomical.end_jd_utc; }, 2461392.552186542},
    };
    for (const EventCase& c : cases) expect_time(c.pick(a), c.astropy_jd, c.what);
    EXPECT_FALSE(a.sun.all_day);
    EXPECT_FALSE(a.civil.all_day);
    // The dark-sky limit is the civil twilight's altitude: the night's evening crossing is the
    // UTC day's civil end a day on (within the minute the season moves it), its morning one the
    // civil begin a day on.
    ASSERT_TRUE(a.night.dark_from_jd_utc && a.night.dark_until_jd_utc);
    EXPECT_NEAR(*a.night.dark_from_jd_utc - *a.civil.end_jd_utc, 1.0, 2.0 / 1440.0);
    EXPECT_NEAR(*a.night.dark_until_jd_utc - *a.civil.begin_jd_utc, 1.0, 2.0 / 1440.0);
}

// The same day at 65 N: the Moon rises and does not set before midnight.
TEST(Almanac, MoonRisesWithoutSettingInTheDay) {
    const Almanac a = almanac_of_utc_day(65.0, 25.5, 0.0, 20805);
    expect_time(a.moon.rise_jd_utc, 2461392.9207558106, "moon rise");
    expect_time(a.moon.transit_jd_utc, 2461393.219359292, "moon transit");
    EXPECT_FALSE(a.moon.set_jd_utc);
    EXPECT_FALSE(a.moon.all_day) << "it rose: no all-day state";
}

TEST(Almanac, PolarNightAndPolarDay) {
    // 2026-12-21 at 70 N: the Sun stays below its standard altitude, but civil twilight comes and
    // goes; the Moon stays up.
    const Almanac winter = almanac_of_utc_day(70.0, 25.0, 0.0, 20808);
    EXPECT_EQ(winter.sun.all_day, AllDay::below);
    EXPECT_FALSE(winter.sun.rise_jd_utc || winter.sun.set_jd_utc);
    expect_time(winter.sun.transit_jd_utc, 2461395.929187563, "sun transit below the horizon");
    expect_time(winter.civil.begin_jd_utc, 2461395.8433170314, "civil begin");
    expect_time(winter.civil.end_jd_utc, 2461396.0150462245, "civil end");
    EXPECT_EQ(winter.moon.all_day, AllDay::above);
    EXPECT_TRUE(winter.night.dark_from_jd_utc && winter.night.dark_until_jd_utc) << "the noon Sun is above -6 degrees";

    // 2026-06-21 at 70 N: the Sun stays up, so does every twilight's altitude, and the night is light.
    const Almanac summer = almanac_of_utc_day(70.0, 25.0, 0.0, 20625);
    EXPECT_EQ(summer.sun.all_day, AllDay::above);
    EXPECT_EQ(summer.civil.all_day, AllDay::above);
    EXPECT_EQ(summer.astronomical.all_day, AllDay::above);
    EXPECT_FALSE(summer.civil.begin_jd_utc || summer.civil.end_jd_utc);
    EXPECT_EQ(summer.night.all_dark, false);
    EXPECT_FALSE(summer.night.dark_from_jd_utc || summer.night.dark_until_jd_utc);
    for (const PlanetAlmanac& planet : summer.planets) {
        EXPECT_FALSE(planet.visible) << display_name(planet.body) << " in a night that never gets dark";
    }
}

// A planet's visible span: at its ends the planet is at 10 degrees or the Sun at -6, and the best
// point lies within it, no lower than either end.
TEST(Almanac, PlanetVisibleSpanAndBestPoint) {
    const Almanac a = almanac_of_utc_day(40.0, -105.3, 1600.0, 20805);
    int visible = 0;
    for (const PlanetAlmanac& planet : a.planets) {
        if (!planet.visible) continue;
        ++visible;
        const PlanetVisibility& v = *planet.visible;
        EXPECT_LE(v.from_jd_utc, v.best_jd_utc) << display_name(planet.body);
        EXPECT_LE(v.best_jd_utc, v.until_jd_utc) << display_name(planet.body);
        EXPECT_GE(v.best_altitude_deg, kPlanetVisibleAltitudeDeg - 0.01) << display_name(planet.body);
        EXPECT_GE(v.best_azimuth_deg, 0.0);
        EXPECT_LT(v.best_azimuth_deg, 360.0);
    }
    EXPECT_GE(visible, 2) << "Jupiter and Saturn stand high in the December 2026 evening sky";
}

// Magnitudes at three oppositions, as published for them to a tenth: Mars 2020-10-13 -2.6, Jupiter
// 2022-09-26 -2.9, Saturn 2023-08-27 +0.4 (its rings 9 degrees open). A wrong coefficient or sign of
// the phase or ring terms, or the distances taken in the wrong unit, moves them by far more.
TEST(Almanac, PlanetMagnitudesAtOppositions) {
    const struct {
        Body body;
        int day_since_1970;
        double magnitude;
    } cases[] = {{Body::Mars, 18548, -2.6}, {Body::Jupiter, 19261, -2.9}, {Body::Saturn, 19596, 0.4}};
    for (const auto& c : cases) {
        const Almanac a = almanac_of_utc_day(0.0, 0.0, 0.0, c.day_since_1970);
        const auto planet = std::find_if(a.planets.begin(), a.planets.end(),
                                         [&c](const PlanetAlmanac& p) { return p.body == c.body; });
        ASSERT_NE(planet, a.planets.end());
        EXPECT_NEAR(planet->magnitude, c.magnitude, 0.15) << display_name(c.body);
        EXPECT_GT(planet->elongation_deg, 170.0) << display_name(c.body);
    }
}

// The new moon of 2000-01-06 18:14 UTC (Astronomical Almanac for 2000).
TEST(Almanac, MoonAgeCountsFromTheLastConjunction) {
    const double new_moon_jd = 2451549.5 + (18.0 + 14.0 / 60.0) / 24.0;
    struct Case {
        double days_after;
        const char* what;
    };
    for (const Case c : {Case{0.01, "just after"}, Case{7.0, "a week on"}, Case{14.0, "near full"},
                         Case{25.0, "a waning crescent"}}) {
        const MoonPhase phase = moon_phase(new_moon_jd + c.days_after);
        EXPECT_NEAR(phase.age_days, c.days_after, 2.0 / 1440.0) << c.what;
    }
    const MoonPhase fresh = moon_phase(new_moon_jd + 0.01);
    EXPECT_LT(fresh.illuminated_fraction, 0.01);
    EXPECT_GT(fresh.phase_angle_deg, 170.0);
    const MoonPhase full = moon_phase(new_moon_jd + 14.8);
    EXPECT_GT(full.illuminated_fraction, 0.98);
    EXPECT_NEAR(full.elongation_deg, 180.0, 10.0);
}

}  // namespace
}  // namespace ambrelis::core
