#include "ambrelis/core/passes.hpp"

#include <cstdio>

#include "ambrelis/core/units.hpp"
#include "pass_scan.hpp"
#include "satellite_sampler.hpp"

namespace ambrelis::core {

namespace {

using pass_scan::bisect_crossing;
using pass_scan::KnowsCertainInstants;
using pass_scan::kTwoMinutesDays;

constexpr double kPeakStepS = pass_scan::kSampleStepS;
constexpr double kPeakStepDays = pass_scan::kSampleStepDays;
constexpr double kPeakSearchStartDeg = -90.0;

// Rise, set, peak and azimuths of a pass that was last seen up one scan step before set_scan_jd.
// Nothing when a propagation fails at a refinement or azimuth instant, or the peak is too low.
template <class AltAzAt>
std::optional<Pass> refine_pass(AltAzAt& altaz_at, double rise_guess, double set_scan_jd, double min_peak_alt_deg) {
    const auto rise = bisect_crossing(altaz_at, rise_guess, rise_guess + kTwoMinutesDays, true);
    if (!rise) {
        return std::nullopt;
    }
    const auto set = bisect_crossing(altaz_at, set_scan_jd - kTwoMinutesDays, set_scan_jd, false);
    if (!set) {
        return std::nullopt;
    }

    double best = kPeakSearchStartDeg;
    double peak_jd = *rise;
    double peak_az = 0.0;
    for (double s = *rise; s <= *set; s += kPeakStepDays) {
        const std::optional<AltAz> sample = altaz_at(s);
        if (sample && sample->altitude_deg > best) {
            best = sample->altitude_deg;
            peak_jd = s;
            peak_az = sample->azimuth_deg;
        }
        if constexpr (KnowsCertainInstants<AltAzAt>) {
            // Samples that surely stay at or under the best so far cannot win (the comparison is
            // strict); s still advances by the same repeated additions.
            if (sample) {
                for (auto skip = altaz_at.steps_surely_not_above(best, kPeakStepS); skip > 0 && s <= *set; --skip) {
                    s += kPeakStepDays;
                }
            }
        }
    }
    if (best < min_peak_alt_deg) {
        return std::nullopt;
    }

    const std::optional<AltAz> at_rise = altaz_at(*rise);
    if (!at_rise) {
        return std::nullopt;
    }
    const std::optional<AltAz> at_set = altaz_at(*set);
    if (!at_set) {
        return std::nullopt;
    }
    return Pass{utc_text(*rise), at_rise->azimuth_deg, utc_text(peak_jd),   best,
                peak_az,         utc_text(*set),       at_set->azimuth_deg, (*set - *rise) * kSecondsPerDay};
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

std::string utc_text(double jd_utc) { return utc_text(instant_from_jd(jd_utc)); }

std::string utc_text(std::chrono::system_clock::time_point instant) {
    const UtcCalendar c = utc_calendar(instant);
    // %04d pads to four characters with the sign counted in the width (year -5 -> "-005").
    char text[40];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(c.year),
                      static_cast<unsigned>(c.month), static_cast<unsigned>(c.day), static_cast<unsigned>(c.hour),
                      static_cast<unsigned>(c.minute), static_cast<unsigned>(c.second));
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace ambrelis::core
