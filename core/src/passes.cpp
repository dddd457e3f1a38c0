#include "ambrelis/core/passes.hpp"

#include "ambrelis/core/units.hpp"
#include "satellite_sampler.hpp"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace ambrelis::core {

namespace {

// Propagations that can tell which following instants cannot change the outcome (the real
// satellite); substituted profiles cannot, and every instant is sampled for them.
template <class AltAzAt>
concept KnowsCertainInstants = requires(AltAzAt& altaz_at, double x) {
    { altaz_at.above_horizon(x) } -> std::same_as<std::optional<bool>>;
    { altaz_at.steps_surely_below(x) } -> std::same_as<std::uint64_t>;
    { altaz_at.steps_surely_not_above(x, x) } -> std::same_as<std::uint64_t>;
};

// Whether the altitude at jd_utc is above 0 (strictly); nothing when the propagation fails.
template <class AltAzAt>
std::optional<bool> above_horizon(AltAzAt& altaz_at, double jd_utc) {
    if constexpr (KnowsCertainInstants<AltAzAt>) {
        return altaz_at.above_horizon(jd_utc);
    } else {
        const std::optional<AltAz> sample = altaz_at(jd_utc);
        if (!sample) {
            return std::nullopt;
        }
        return sample->altitude_deg > 0.0;
    }
}

constexpr double kScanStepS = kSecondsPerMinute;
constexpr double kTwoMinutesDays = 2.0 * kOneMinuteDays;
constexpr double kPeakStepS = 10.0;
constexpr double kPeakStepDays = kPeakStepS / kSecondsPerDay;
static_assert(kTwoMinutesDays == 0.001388888888888889);
static_assert(kPeakStepDays == 0.00011574074074074075);
constexpr double kBisectionStopS = 0.5;
constexpr int kMaxHalvings = 30;
constexpr double kPeakSearchStartDeg = -90.0;

// days x 86400 / 60 truncated toward zero; negative or NaN gives 0, too large saturates.
std::uint64_t scan_steps(double days) {
    const double steps = days * kSecondsPerDay / kScanStepS;
    if (!(steps > 0.0)) {
        return 0;
    }
    // 2^64 as a double; anything at or above it does not fit.
    if (steps >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(steps);
}

// Halves [lo, hi] around a horizon crossing. up_is_high: the upper end is the side where
// the altitude is above the horizon (a rise); otherwise the upper end is at or below it (a set).
// Returns the midpoint of the final bracket, or nothing when a propagation fails.
template <class AltAzAt>
std::optional<double> bisect_crossing(AltAzAt& altaz_at, double lo, double hi, bool up_is_high) {
    for (int halving = 0; halving < kMaxHalvings; ++halving) {
        const double mid = (hi + lo) * 0.5;
        const std::optional<bool> above = above_horizon(altaz_at, mid);
        if (!above) {
            return std::nullopt;
        }
        if (*above == up_is_high) {
            hi = mid;
        } else {
            lo = mid;
        }
        if ((hi - lo) * kSecondsPerDay < kBisectionStopS) {
            break;
        }
    }
    return (lo + hi) * 0.5;
}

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
    return Pass{utc_text(*rise), at_rise->azimuth_deg, utc_text(peak_jd), best, peak_az,
                utc_text(*set),  at_set->azimuth_deg,  (*set - *rise) * kSecondsPerDay};
}

// The one-minute scan. A template so that the real propagation is called directly, without a
// type-erased call per instant; the substitutable entry point instantiates it with std::function.
// When the propagation can tell that the next instants are surely below the horizon, the scan
// passes over them: a sample there would only confirm above_prev = false (or fail, which leaves
// it as it is), so the result is the same as visiting them.
template <class AltAzAt>
std::vector<Pass> scan_passes(AltAzAt& altaz_at, Time start, double days, double min_peak_alt_deg) {
    std::vector<Pass> passes;
    const std::uint64_t n = scan_steps(days);
    bool above_prev = false;
    double rise_guess = start.jd_utc;
    for (std::uint64_t i = 0;;) {
        const double t = start.jd_utc + (static_cast<double>(i) * kScanStepS) / kSecondsPerDay;
        std::uint64_t surely_below = 0;
        // A failed instant is skipped; above_prev keeps its value so a short gap does not split a pass.
        if (const std::optional<bool> sample_above = above_horizon(altaz_at, t)) {
            const bool above = *sample_above;
            if constexpr (KnowsCertainInstants<AltAzAt>) {
                // Read before the refinement below samples other instants.
                surely_below = above ? 0 : altaz_at.steps_surely_below(kScanStepS);
            }
            if (above && !above_prev) {
                rise_guess = t - kOneMinuteDays;
            } else if (!above && above_prev) {
                if (auto pass = refine_pass(altaz_at, rise_guess, t, min_peak_alt_deg)) {
                    passes.push_back(std::move(*pass));
                }
            }
            above_prev = above;
        }
        if (n - i <= surely_below) {
            break;
        }
        i += surely_below + 1;
    }
    return passes;
}

}  // namespace

std::vector<Pass> predict_passes(const SatelliteModel& satellite, const Observer& observer, Time start, double days,
                                 double min_peak_alt_deg) {
    SatelliteSampler sampler(satellite, observer);
    return scan_passes(sampler, start, days, min_peak_alt_deg);
}

std::vector<Pass> predict_passes_with(const AltAzAtJd& altaz_at, Time start, double days, double min_peak_alt_deg) {
    return scan_passes(altaz_at, start, days, min_peak_alt_deg);
}

std::string utc_text(double jd_utc) {
    const UtcCalendar c = utc_calendar(instant_from_jd(jd_utc));
    // %04d pads to four characters with the sign counted in the width (year -5 -> "-005").
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(c.year),
                                     static_cast<unsigned>(c.month), static_cast<unsigned>(c.day),
                                     static_cast<unsigned>(c.hour), static_cast<unsigned>(c.minute),
                                     static_cast<unsigned>(c.second));
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace ambrelis::core
