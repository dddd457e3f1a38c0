// What bounds a pass prediction's cost: deep-space satellites far above or below the horizon are
// sampled only as often as they could cross it, with the passes unchanged; and a caller can stop
// the scan between its steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/sat.hpp"

namespace ambrelis::core {
namespace {

SatelliteModel model_of(std::string_view line1, std::string_view line2) {
    return SatelliteModel(std::get<sgp4::ElementSet>(sgp4::parse_element_set(std::nullopt, line1, line2)));
}

struct Counted {
    const SatelliteModel* model;
    Observer observer;
    std::uint64_t* calls;

    std::optional<AltAz> operator()(double jd_utc) const {
        ++*calls;
        const SatResult result = propagate_satellite(*model, observer, Time{jd_utc});
        if (const auto* altaz = std::get_if<AltAz>(&result)) return *altaz;
        return std::nullopt;
    }
};

void expect_same_passes(const std::vector<Pass>& got, const std::vector<Pass>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rise_jd_utc, expected[i].rise_jd_utc);
        EXPECT_EQ(got[i].peak_jd_utc, expected[i].peak_jd_utc);
        EXPECT_EQ(got[i].set_jd_utc, expected[i].set_jd_utc);
        EXPECT_EQ(got[i].peak_alt_deg, expected[i].peak_alt_deg);
    }
}

// The real propagation, with the side bound, finds exactly what sampling every instant finds:
// nothing for a geostationary satellite (up from Atlanta), the passes of a highly eccentric orbit
// and of a navigation satellite.
TEST(PassScanBounds, DeepSpacePassesAreThoseOfTheFullScan) {
    struct Case {
        const char* what;
        SatelliteModel model;
    };
    const Case cases[] = {
        {"TDRS 3", model_of("1 19548U 88091B   26234.18529962 -.00000296  00000+0  00000+0 0  9998",
                            "2 19548  12.5525 340.5571 0036977 353.5868  14.1011  1.00267569126052")},
        {"THEMIS E", model_of("1 30798U 07004E   26222.88605324 -.00000671  00000+0  00000+0 0  9991",
                              "2 30798   6.8597  94.2991 8429572 226.0063 126.8603  0.87839709 66407")},
        {"NAVSTAR", model_of("1 24876U 97035A   26234.01431438 -.00000027  00000+0  00000+0 0  9990",
                             "2 24876  56.0308  96.0005 0105233  58.3967 302.7048  2.00564320213274")},
    };
    const Observer observer = Observer::atlanta();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Time start{c.model.epoch_jd()};
        std::uint64_t full_calls = 0;
        const std::vector<Pass> full = predict_passes_with(Counted{&c.model, observer, &full_calls}, start, 4.0, 0.0);
        expect_same_passes(predict_passes(c.model, observer, start, 4.0, 0.0), full);
        if (std::string_view(c.what) == "TDRS 3") {
            EXPECT_TRUE(full.empty());
            EXPECT_GE(full_calls, 4u * 1440u);
        } else {
            EXPECT_FALSE(full.empty());
        }
    }
}

// A scan told to stop returns what it found so far: nothing when told at once, the first passes of
// the full answer when told later on.
TEST(PassScanBounds, ACancelledScanReturnsThePassesFoundSoFar) {
    const SatelliteModel model = model_of("1 30798U 07004E   26222.88605324 -.00000671  00000+0  00000+0 0  9991",
                                          "2 30798   6.8597  94.2991 8429572 226.0063 126.8603  0.87839709 66407");
    const Observer observer = Observer::atlanta();
    const Time start{model.epoch_jd()};
    const std::vector<Pass> full = predict_passes(model, observer, start, 30.0, 0.0);
    ASSERT_GE(full.size(), 4u);

    const CancelCheck at_once = [] { return true; };
    EXPECT_TRUE(predict_passes(model, observer, start, 30.0, 0.0, at_once).empty());
    EXPECT_TRUE(predict_pass_details(model, observer, start, 30.0, 0.0, at_once).empty());

    int asked = 0;
    const CancelCheck later = [&asked] { return ++asked > 20; };
    const std::vector<Pass> part = predict_passes(model, observer, start, 30.0, 0.0, later);
    EXPECT_GT(asked, 20);
    ASSERT_LT(part.size(), full.size());
    expect_same_passes(part, std::vector<Pass>(full.begin(), full.begin() + static_cast<long>(part.size())));
}

}  // namespace
}  // namespace ambrelis::core
