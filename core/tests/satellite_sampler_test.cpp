// The bounds that let pass prediction pass over instants must hold on real orbits: every instant
// they declare certain is checked against a fresh propagation.
#include "../src/satellite_sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace ambrelis::core {
namespace {

// std::get throws std::bad_variant_access when the parser returns anything but an ElementSet, so a
// rejected line ends the test instead of yielding a wrong model.
SatelliteModel model_of(std::string_view line1, std::string_view line2) {
    return SatelliteModel(std::get<sgp4::ElementSet>(sgp4::parse_element_set(std::nullopt, line1, line2)));
}

struct Orbit {
    const char* what;
    SatelliteModel model;
};

Orbit iss() {
    // The eccentricity field has an implied leading decimal point: 0007668 reads as 0.0007668. At
    // 15.4957 revolutions a day one orbit lasts about 93 minutes.
    return {"ISS, near circular", model_of("1 25544U 98067A   26234.50053383  .00009133  00000+0  17025-3 0  9997",
                                           "2 25544  51.6331 331.8814 0007668  72.6488 287.5339 15.49570248582031")};
}
// Eccentricity 0.34 with a perigee near 190 km: the fastest near-earth case in the saved catalogue.
Orbit podsat() {
    return {"PODSAT, eccentric", model_of("1 43229U 18023B   26234.41107794  .00065768  00000+0  56142-3 0  9996",
                                          "2 43229  26.8266 321.6364 3435880  25.0364 348.3452  8.65838290198497")};
}

// Julian dates count days, so a step in seconds is divided by this before it is added: 60 s is
// 1/1440 of a day.
constexpr double kSecondsPerDay = 86400.0;

TEST(SatelliteSampler, InstantsDeclaredBelowAreBelow) {
    for (const Orbit& orbit : {iss(), podsat()}) {
        const Observer observer = Observer::atlanta();
        SatelliteSampler sampler(orbit.model, observer);
        // The steps_surely_ calls take no instant and so speak of the sampler's latest sample.
        // Later instants go through a second sampler, so that checking them cannot disturb the one
        // under test.
        SatelliteSampler checker(orbit.model, observer);
        std::uint64_t longest = 0;
        for (int minute = 0; minute < 2 * 1440; ++minute) {
            const double jd = orbit.model.epoch_jd() + minute * 60.0 / kSecondsPerDay;
            ASSERT_TRUE(sampler(jd)) << orbit.what;
            const std::uint64_t below = sampler.steps_surely_below(60.0);
            longest = std::max(longest, below);
            // j starts at 1 because the count covers the steps after the sample. With below = 3 at
            // minute 10, minutes 11, 12 and 13 are checked; with 0 nothing is claimed and the loop
            // does not run.
            for (std::uint64_t j = 1; j <= below; ++j) {
                const auto later = checker(jd + static_cast<double>(j) * 60.0 / kSecondsPerDay);
                ASSERT_TRUE(later);
                ASSERT_LE(later->altitude_deg, 0.0) << orbit.what << " minute " << minute << " + " << j;
            }
        }
        EXPECT_GE(longest, 5u) << orbit.what;  // the bound is of use, not only safe
    }
}

TEST(SatelliteSampler, SamplesDeclaredNotAboveTheBestStayUnderIt) {
    for (const Orbit& orbit : {iss(), podsat()}) {
        const Observer observer = Observer::atlanta();
        SatelliteSampler sampler(orbit.model, observer);
        SatelliteSampler checker(orbit.model, observer);
        std::uint64_t skipped = 0;
        // 8640 steps of 10 s make one day, so this covers two.
        for (int step = 0; step < 2 * 8640; ++step) {
            const double jd = orbit.model.epoch_jd() + step * 10.0 / kSecondsPerDay;
            const auto sample = sampler(jd);
            ASSERT_TRUE(sample);
            for (const double gap_deg : {1.0, 10.0, 30.0}) {
                // The best is set above the current altitude by the gap: a sample at -20 degrees
                // with a gap of 30 gives 10, and no skipped sample may then exceed 10.
                const double best = sample->altitude_deg + gap_deg;
                const std::uint64_t not_above = sampler.steps_surely_not_above(best, 10.0);
                skipped += not_above;
                for (std::uint64_t j = 1; j <= not_above; ++j) {
                    const auto later = checker(jd + static_cast<double>(j) * 10.0 / kSecondsPerDay);
                    ASSERT_TRUE(later);
                    ASSERT_LE(later->altitude_deg, best) << orbit.what << " step " << step << " + " << j;
                }
            }
        }
        // The sum runs over every gap and step, so one skipped sample per orbit is enough; it
        // rules out a bound that passes by declaring nothing.
        EXPECT_GT(skipped, 0u) << orbit.what;
    }
}

TEST(SatelliteSampler, SignOnlySampleAgreesWithTheAltitude) {
    const Orbit orbit = iss();
    SatelliteSampler sampler(orbit.model, Observer::atlanta());
    int above = 0;
    for (int step = 0; step < 8640; ++step) {
        const double jd = orbit.model.epoch_jd() + step * 10.0 / kSecondsPerDay;
        const auto sign_only = sampler.above_horizon(jd);
        const auto full = sampler(jd);
        // Tests that both optionals hold a value before they are dereferenced; the sign itself is
        // compared in the next assertion.
        ASSERT_TRUE(sign_only && full);
        ASSERT_EQ(*sign_only, full->altitude_deg > 0.0) << step;
        above += *sign_only;
    }
    // Without an instant above the horizon the comparison would have covered only the false
    // answer.
    EXPECT_GT(above, 0);
}

// The side bound covers every orbit: a geostationary satellite (above the horizon seen from
// Atlanta), a highly eccentric deep-space one, a navigation satellite, and the near-earth ones.
TEST(SatelliteSampler, InstantsDeclaredOnTheSameSideStayThere) {
    const Orbit orbits[] = {
        {"TDRS 3, geostationary", model_of("1 19548U 88091B   26234.18529962 -.00000296  00000+0  00000+0 0  9998",
                                           "2 19548  12.5525 340.5571 0036977 353.5868  14.1011  1.00267569126052")},
        {"THEMIS E, e = 0.84", model_of("1 30798U 07004E   26222.88605324 -.00000671  00000+0  00000+0 0  9991",
                                        "2 30798   6.8597  94.2991 8429572 226.0063 126.8603  0.87839709 66407")},
        {"NAVSTAR, 12 hours", model_of("1 24876U 97035A   26234.01431438 -.00000027  00000+0  00000+0 0  9990",
                                       "2 24876  56.0308  96.0005 0105233  58.3967 302.7048  2.00564320213274")},
        iss(),
        podsat(),
    };
    for (const Orbit& orbit : orbits) {
        const Observer observer = Observer::atlanta();
        SatelliteSampler sampler(orbit.model, observer);
        SatelliteSampler checker(orbit.model, observer);
        std::uint64_t longest = 0;
        for (int minute = 0; minute < 3 * 1440; minute += 7) {
            const double jd = orbit.model.epoch_jd() + minute * 60.0 / kSecondsPerDay;
            const auto sample = sampler(jd);
            ASSERT_TRUE(sample) << orbit.what;
            // An altitude of exactly 0 counts as below, here and in the check of the later
            // samples.
            const bool above = sample->altitude_deg > 0.0;
            const std::uint64_t same = sampler.steps_surely_on_this_side(60.0);
            longest = std::max(longest, same);
            for (std::uint64_t j = 1; j <= same; ++j) {
                const auto later = checker(jd + static_cast<double>(j) * 60.0 / kSecondsPerDay);
                ASSERT_TRUE(later);
                ASSERT_EQ(later->altitude_deg > 0.0, above) << orbit.what << " minute " << minute << " + " << j;
            }
        }
        EXPECT_GE(longest, 5u) << orbit.what;  // the bound is of use, not only safe
    }
}

// At about 2.0056 revolutions a day this orbit takes some 718 minutes, past the 225 at which SGP4
// switches to its deep-space theory. For such an orbit both counts must be 0, so nothing may be
// skipped on their word.
TEST(SatelliteSampler, DeepSpaceOrbitsDeclareNothing) {
    const SatelliteModel navstar = model_of("1 24876U 97035A   26234.01431438 -.00000027  00000+0  00000+0 0  9990",
                                            "2 24876  56.0308  96.0005 0105233  58.3967 302.7048  2.00564320213274");
    SatelliteSampler sampler(navstar, Observer::atlanta());
    ASSERT_TRUE(sampler(navstar.epoch_jd()));
    EXPECT_EQ(sampler.steps_surely_below(60.0), 0u);
    // No altitude exceeds 90 degrees, so any count would be true here; 0 is still required,
    // because this bound is not offered for a deep-space orbit at all.
    EXPECT_EQ(sampler.steps_surely_not_above(90.0, 10.0), 0u);
}

}  // namespace
}  // namespace ambrelis::core
