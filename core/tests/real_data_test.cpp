// Real element sets (saved catalogue downloads, see tests/data/README.md) through parsing,
// placement in the sky and pass prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/shadow.hpp"

namespace ambrelis::core {
namespace {

struct NamedSet {
    std::string name;
    std::string line1;
    std::string line2;
};

// Three-line sets; CR line endings and blank lines are dropped, the name is trimmed on the right.
std::vector<NamedSet> read_three_line_sets(const std::string& file_name) {
    std::ifstream in(std::string(AMBRELIS_TESTDATA_DIR) + "/" + file_name, std::ios::binary);
    EXPECT_TRUE(in) << file_name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    EXPECT_EQ(lines.size() % 3, 0u) << file_name;
    std::vector<NamedSet> sets;
    for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
        sets.push_back({lines[i], lines[i + 1], lines[i + 2]});
    }
    return sets;
}

std::vector<SatelliteModel> parse_all(const std::vector<NamedSet>& sets) {
    std::vector<SatelliteModel> models;
    for (const auto& set : sets) {
        auto parsed = sgp4::parse_element_set(set.name, set.line1, set.line2, sgp4::ChecksumPolicy::verify);
        if (const auto* error = std::get_if<sgp4::ParseError>(&parsed)) {
            ADD_FAILURE() << set.name << ": " << error->message;
            continue;
        }
        models.emplace_back(std::move(std::get<sgp4::ElementSet>(parsed)));
    }
    return models;
}

class RealCatalogue : public testing::TestWithParam<std::pair<const char*, std::size_t>> {};

TEST_P(RealCatalogue, EverySetParsesAndPropagatesAtEpochAndOneDayLater) {
    const auto [file_name, expected_sets] = GetParam();
    const auto models = parse_all(read_three_line_sets(file_name));
    EXPECT_EQ(models.size(), expected_sets);
    const Observer atlanta = Observer::atlanta();
    for (const auto& model : models) {
        for (const double offset_days : {0.0, 1.0}) {
            const SatResult result = propagate_satellite(model, atlanta, Time{model.epoch_jd() + offset_days});
            if (const auto* error = std::get_if<SatError>(&result)) {
                ADD_FAILURE() << model.elements().name << " at epoch + " << offset_days << " d: " << error->message;
                continue;
            }
            const AltAz position = std::get<AltAz>(result);
            EXPECT_TRUE(position.altitude_deg >= -90.0 && position.altitude_deg <= 90.0) << model.elements().name;
            EXPECT_TRUE(position.azimuth_deg >= 0.0 && position.azimuth_deg < 360.0) << model.elements().name;
        }
    }
}

// The whole catalogue placed at once is each set placed on its own, bit for bit: at one instant for
// all (a day after most epochs, and a year later, when some have decayed), with a set that the
// propagator refuses among them.
TEST_P(RealCatalogue, PlacedTogetherAsEachOnItsOwn) {
    auto models = parse_all(read_three_line_sets(GetParam().first));
    sgp4::ElementSet refused = models.front().elements();
    refused.eccentricity = 1.5;
    models.insert(models.begin() + 1, SatelliteModel(refused));
    std::vector<const SatelliteModel*> pointers;
    for (const auto& model : models) pointers.push_back(&model);
    const ObserverFrame frame(Observer::atlanta());
    const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    for (const double jd : {2461275.625, 2461275.625 + 365.25}) {
        std::vector<std::optional<Topocentric>> together(models.size());
        locate_satellites(pointers, frame, Time{jd}, together);
        int placed = 0;
        for (std::size_t i = 0; i < models.size(); ++i) {
            const auto alone = locate_satellite(models[i], frame, Time{jd});
            ASSERT_EQ(together[i].has_value(), alone.has_value()) << models[i].elements().name << " at " << jd;
            if (!alone) continue;
            ++placed;
            EXPECT_TRUE(same(together[i]->east_km, alone->east_km) && same(together[i]->north_km, alone->north_km) &&
                        same(together[i]->up_km, alone->up_km) && same(together[i]->range_km, alone->range_km))
                << models[i].elements().name << " at " << jd;
        }
        EXPECT_GT(placed, 0);
        EXPECT_FALSE(together[1].has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(SavedDownloads, RealCatalogue,
                         testing::Values(std::make_pair("visual.tle", std::size_t{157}),
                                         std::make_pair("active.tle", std::size_t{16069})));

TEST(RealPasses, FourteenDaysOfIssOverAtlantaArePlausible) {
    const auto sets = read_three_line_sets("visual.tle");
    const auto iss = std::find_if(sets.begin(), sets.end(), [](const NamedSet& s) { return s.name == "ISS (ZARYA)"; });
    ASSERT_NE(iss, sets.end());
    const auto models = parse_all({*iss});
    ASSERT_EQ(models.size(), 1u);
    const SatelliteModel& model = models[0];

    constexpr double kDays = 14.0;
    const Observer atlanta = Observer::atlanta();
    const Time start{model.epoch_jd()};
    const auto passes = predict_passes(model, atlanta, start, kDays, 0.0);

    // A station in a 51.6 degree orbit clears the geometric horizon of a place at 33.7 degrees north
    // seven to eight times a day (Skyfield's find_events gives 106 rises in this window, one of them
    // a 29 s graze that a one-minute scan cannot see); with a 10 degree minimum peak, four to six.
    const double per_day = static_cast<double>(passes.size()) / kDays;
    EXPECT_GE(per_day, 7.0);
    EXPECT_LE(per_day, 8.0);
    const double per_day_above_10 =
        static_cast<double>(predict_passes(model, atlanta, start, kDays, 10.0).size()) / kDays;
    EXPECT_GE(per_day_above_10, 4.0);
    EXPECT_LE(per_day_above_10, 6.0);

    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Pass& p = passes[i];
        SCOPED_TRACE(p.rise_jd_utc);
        EXPECT_GT(p.duration_s, 0.0);
        EXPECT_LT(p.duration_s, 11.0 * 60.0);
        EXPECT_GT(p.peak_alt_deg, 0.0);
        EXPECT_LE(p.peak_alt_deg, 90.0);
        EXPECT_LE(p.rise_jd_utc, p.peak_jd_utc);
        EXPECT_LE(p.peak_jd_utc, p.set_jd_utc);
        EXPECT_LT(p.rise_jd_utc, p.set_jd_utc);
        for (const double az : {p.rise_az_deg, p.peak_az_deg, p.set_az_deg}) {
            EXPECT_TRUE(az >= 0.0 && az < 360.0);
        }
        if (i > 0) {
            EXPECT_LT(passes[i - 1].set_jd_utc, p.rise_jd_utc);
        }
    }
}

// predict_passes passes over scan instants at which a satellite is surely below the horizon; the
// passes must be exactly those of the plain scan that samples every instant.
TEST(RealPasses, SkippingInstantsSurelyBelowChangesNothing) {
    const auto models = parse_all(read_three_line_sets("visual.tle"));
    ASSERT_FALSE(models.empty());
    std::size_t compared = 0;
    for (const Observer& observer : {Observer::atlanta(), Observer{"Cape Town", -33.92, 18.42, 10.0}}) {
        for (const auto& model : models) {
            const AltAzAtJd every_instant = [&model, &observer](double jd) -> std::optional<AltAz> {
                const SatResult result = propagate_satellite(model, observer, Time{jd});
                if (const auto* position = std::get_if<AltAz>(&result)) {
                    return *position;
                }
                return std::nullopt;
            };
            const Time start{model.epoch_jd() + 0.25};
            const auto fast = predict_passes(model, observer, start, 1.0, 0.0);
            const auto plain = predict_passes_with(every_instant, start, 1.0, 0.0);
            ASSERT_EQ(fast.size(), plain.size()) << model.elements().name << " from " << observer.name;
            for (std::size_t i = 0; i < fast.size(); ++i) {
                SCOPED_TRACE(model.elements().name + " " + std::to_string(plain[i].rise_jd_utc));
                EXPECT_EQ(fast[i].rise_jd_utc, plain[i].rise_jd_utc);
                EXPECT_EQ(fast[i].rise_az_deg, plain[i].rise_az_deg);
                EXPECT_EQ(fast[i].peak_jd_utc, plain[i].peak_jd_utc);
                EXPECT_EQ(fast[i].peak_alt_deg, plain[i].peak_alt_deg);
                EXPECT_EQ(fast[i].peak_az_deg, plain[i].peak_az_deg);
                EXPECT_EQ(fast[i].set_jd_utc, plain[i].set_jd_utc);
                EXPECT_EQ(fast[i].set_az_deg, plain[i].set_az_deg);
                EXPECT_EQ(fast[i].duration_s, plain[i].duration_s);
            }
            compared += plain.size();
        }
    }
    EXPECT_GT(compared, 500u);
}

// The detailed prediction finds the passes of predict_passes: the same rise and set instants and
// durations, and a peak at least as high as the best ten-second sample, within ten seconds of it.
TEST(RealPasses, DetailsHaveThePassesOfPredictPasses) {
    const auto models = parse_all(read_three_line_sets("visual.tle"));
    std::size_t compared = 0;
    std::size_t under_way = 0;
    for (const Observer& observer : {Observer::atlanta(), Observer{"Santiago", -33.45, -70.67, 570.0}}) {
        for (const auto& model : models) {
            const Time start{model.epoch_jd() + 0.25};
            const auto passes = predict_passes(model, observer, start, 1.0, 0.0);
            const auto details = predict_pass_details(model, observer, start, 1.0, 0.0);
            ASSERT_EQ(details.size(), passes.size()) << model.elements().name << " from " << observer.name;
            for (std::size_t i = 0; i < passes.size(); ++i) {
                const Pass& p = passes[i];
                const PassDetails& d = details[i];
                SCOPED_TRACE(model.elements().name + " " + std::to_string(p.rise_jd_utc));
                EXPECT_EQ(d.set.jd_utc, p.set_jd_utc);
                EXPECT_EQ(d.set.azimuth_deg, p.set_az_deg);
                EXPECT_GE(d.track.size(), 2u);
                if (d.under_way) {
                    // predict_passes puts the rise a minute before the start and samples from there.
                    EXPECT_LE(d.rise.jd_utc, start.jd_utc);
                    ++under_way;
                    continue;
                }
                EXPECT_EQ(d.rise.jd_utc, p.rise_jd_utc);
                EXPECT_EQ(d.rise.azimuth_deg, p.rise_az_deg);
                EXPECT_EQ(d.duration_s, p.duration_s);
                EXPECT_GE(d.peak.altitude_deg, p.peak_alt_deg);
                EXPECT_LT(d.peak.altitude_deg, p.peak_alt_deg + 3.0);
                // The search for the true peak stays within a sample step of the best sample.
                EXPECT_NEAR(d.peak.jd_utc, p.peak_jd_utc, 10.0 / 86400.0);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 500u);
    EXPECT_GT(under_way, 0u);
}

// Two passes over Helsinki visible for a few seconds only, between two ten-second track points, that
// a reference computation finds visible: each visible at the satellite's own refined peak or as the
// Sun sinks below -6 degrees. The span is held to 0.1 s against visibility read every 0.01 s
// across the pass from the core's placement, shadow and Sun.
TEST(RealPasses, ShortVisibleStretchesOverHelsinki) {
    const auto sets = read_three_line_sets("visual.tle");
    const Observer helsinki{"Helsinki", 60.17, 24.94, 20.0};
    const ObserverFrame frame(helsinki);
    constexpr double kMinAltDeg = 10.0;
    const struct {
        const char* name;
        double rise_jd;  // as the reference has it, to the second
        const char* what;
    } cases[] = {
        {"ISS (ZARYA)", 2461276.5 + (1.0 * 3600 + 24 * 60 + 10) / 86400.0,
         "rising 2026-08-24T01:24:10Z, peak 10.002 degrees, the Sun at -9.7"},
        {"ISIS 1", 2461285.5 + (18.0 * 3600 + 0 * 60 + 3) / 86400.0, "rising 2026-09-02T18:00:03Z"},
    };
    // Both kinds of position: geometric, and apparent (the full-precision epoch, the altitude refracted).
    const Astrometry air = astrometry_at(helsinki, Time{cases[0].rise_jd}, ApparentSettings{});
    for (const auto& c : cases) {
        const auto set = std::find_if(sets.begin(), sets.end(), [&c](const NamedSet& s) { return s.name == c.name; });
        ASSERT_NE(set, sets.end());
        const auto models = parse_all({*set});
        ASSERT_EQ(models.size(), 1u);
        const SatelliteModel& model = models[0];
        for (const bool apparent : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (apparent ? ", apparent" : ", geometric"));
            const auto sighting_at = [&](double jd) -> std::optional<Sighting> {
                if (apparent) return apparent_satellite_sighting(model, frame, air, jd);
                const auto sighting = sight_satellite(model, frame, Time{jd});
                if (!sighting) return std::nullopt;
                return Sighting{sighting->topocentric.altaz(), sighting->teme_km};
            };
            const Time start{c.rise_jd - 600.0 / 86400.0};
            const auto passes = apparent ? predict_pass_details_with(sighting_at, helsinki, start, 0.25, kMinAltDeg)
                                         : predict_pass_details(model, helsinki, start, 0.25, kMinAltDeg);
            ASSERT_FALSE(passes.empty());
            const PassDetails& p = passes[0];
            // Refraction lifts the satellite: it rises some seconds earlier in the apparent sky.
            ASSERT_NEAR(p.rise.jd_utc, c.rise_jd, (apparent ? 60.0 : 2.0) / 86400.0);
            ASSERT_TRUE(p.visible);

            const auto visible_at = [&](double jd) {
                const auto sighting = sighting_at(jd);
                if (!sighting) {
                    return false;
                }
                const double altitude_deg = sighting->altaz.altitude_deg;
                return altitude_deg > 0.0 && altitude_deg >= kMinAltDeg &&
                       satellite_illumination(sighting->teme_km, Time{jd}) == Illumination::Sunlit &&
                       body_altaz(Body::Sun, helsinki, Time{jd}).altitude_deg < kDarkSkySunAltitudeDeg;
            };
            std::optional<double> first_s;
            double last_s = 0.0;
            const double duration_s = (p.set.jd_utc - p.rise.jd_utc) * 86400.0;
            for (long i = 0; static_cast<double>(i) * 0.01 <= duration_s; ++i) {
                const double s = static_cast<double>(i) * 0.01;
                if (visible_at(p.rise.jd_utc + s / 86400.0)) {
                    first_s = first_s.value_or(s);
                    last_s = s;
                }
            }
            ASSERT_TRUE(first_s);
            EXPECT_NEAR((p.visible->start_jd_utc - p.rise.jd_utc) * 86400.0, *first_s, 0.1);
            EXPECT_NEAR((p.visible->end_jd_utc - p.rise.jd_utc) * 86400.0, last_s, 0.1);
            if (apparent) continue;
            // Geometrically the stretch is short and no track point lies inside it.
            EXPECT_LT(last_s - *first_s, 10.0);
            for (const SkyPoint& point : p.track) {
                const double s = (point.jd_utc - p.rise.jd_utc) * 86400.0;
                EXPECT_FALSE(s >= *first_s && s <= last_s) << s;
            }
        }
    }
}

}  // namespace
}  // namespace ambrelis::core
