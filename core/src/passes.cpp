#include "ambrelis/core/passes.hpp"

#include "ambrelis/core/units.hpp"
#include "pass_scan.hpp"
#include "satellite_sampler.hpp"

namespace ambrelis::core {

namespace {

using pass_scan::highest_sample;
using pass_scan::KnowsCertainInstants;
using pass_scan::kSampleStepS;
using pass_scan::PassEnds;
using pass_scan::refine_ends;

// Rise, set, peak and azimuths of a pass that was last seen up one scan step before set_scan_jd.
// The peak is the highest ten-second sample. Nothing when a propagation fails at a refinement or
// azimuth instant, or the peak is too low.
template <class AltAzAt>
std::optional<Pass> refine_pass(AltAzAt& altaz_at, double rise_guess, double set_scan_jd, double min_peak_alt_deg) {
    const std::optional<PassEnds> ends = refine_ends(altaz_at, std::nullopt, rise_guess, set_scan_jd);
    if (!ends) {
        return std::nullopt;
    }
    const auto altitude_of = [](const AltAz& altaz) { return altaz.altitude_deg; };
    // Samples that surely stay at or under the best so far cannot win (the comparison is strict).
    const auto skip_after = [&altaz_at](double best_altitude_deg) -> std::uint64_t {
        if constexpr (KnowsCertainInstants<AltAzAt>) {
            return altaz_at.steps_surely_not_above(best_altitude_deg, kSampleStepS);
        } else {
            static_cast<void>(altaz_at);  // captured for the other branch only
            return 0;
        }
    };
    const auto peak = highest_sample<AltAz>(*ends, altaz_at, altitude_of, skip_after, [](double, const AltAz&) {});
    if (!peak || peak->sample.altitude_deg < min_peak_alt_deg) {
        return std::nullopt;
    }

    const std::optional<AltAz> at_rise = altaz_at(ends->rise_jd);
    if (!at_rise) {
        return std::nullopt;
    }
    const std::optional<AltAz> at_set = altaz_at(ends->set_jd);
    if (!at_set) {
        return std::nullopt;
    }
    return Pass{ends->rise_jd,
                at_rise->azimuth_deg,
                peak->jd_utc,
                peak->sample.altitude_deg,
                peak->sample.azimuth_deg,
                ends->set_jd,
                at_set->azimuth_deg,
                (ends->set_jd - ends->rise_jd) * kSecondsPerDay};
}

template <class AltAzAt>
std::vector<Pass> scan_passes(AltAzAt& altaz_at, Time start, double days, double min_peak_alt_deg,
                              const CancelCheck& cancelled = {}) {
    std::vector<Pass> passes;
    pass_scan::scan_window(altaz_at, start, days, cancelled, [&](double rise_guess, double set_scan_jd) {
        if (auto pass = refine_pass(altaz_at, rise_guess, set_scan_jd, min_peak_alt_deg)) {
            passes.push_back(std::move(*pass));
        }
    });
    return passes;
}

}  // namespace

std::vector<Pass> predict_passes(const SatelliteModel& satellite, const Observer& observer, Time start, double days,
                                 double min_peak_alt_deg, const CancelCheck& cancelled) {
    SatelliteSampler sampler(satellite, observer);
    return scan_passes(sampler, start, days, min_peak_alt_deg, cancelled);
}

std::vector<Pass> predict_passes_with(const AltAzAtJd& altaz_at, Time start, double days, double min_peak_alt_deg) {
    return scan_passes(altaz_at, start, days, min_peak_alt_deg);
}

}  // namespace ambrelis::core
