#pragma once
// The search for passes shared by predict_passes and predict_pass_details: the one-minute scan of
// the window, the bisection of horizon crossings and the ten-second samples from rise to set with
// their highest one: one refinement of a pass, which the details then take further. Templates, so that the real
// propagation (SatelliteSampler) is called directly, without a type-erased call per instant.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "ambrelis/core/cancel.hpp"
#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/time.hpp"
#include "ambrelis/core/units.hpp"

namespace ambrelis::core::pass_scan {

inline constexpr double kScanStepS = kSecondsPerMinute;
inline constexpr double kTwoMinutesDays = 2.0 * kOneMinuteDays;
inline constexpr double kBisectionStopS = 0.5;
inline constexpr int kMaxHalvings = 30;
static_assert(kTwoMinutesDays == 0.001388888888888889);
// Between rise and set the satellite is sampled every ten seconds (the peak search, the track).
inline constexpr double kSampleStepS = 10.0;
inline constexpr double kSampleStepDays = kSampleStepS / kSecondsPerDay;
static_assert(kSampleStepDays == 0.00011574074074074075);
// How many scan instants are sampled between two questions to the caller whether to go on: a few
// milliseconds of work at most.
inline constexpr std::uint64_t kSamplesBetweenCancelChecks = 32;

// Propagations that can tell which following instants cannot change the outcome (the real
// satellite); substituted profiles cannot, and every instant is sampled for them.
template <class AltAzAt>
concept KnowsCertainInstants = requires(AltAzAt& altaz_at, double x) {
    { altaz_at.above_horizon(x) } -> std::same_as<std::optional<bool>>;
    { altaz_at.steps_surely_on_this_side(x) } -> std::same_as<std::uint64_t>;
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

// days x 86400 / 60 truncated toward zero; negative or NaN gives 0, too large saturates.
inline std::uint64_t scan_steps(double days) {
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

// A pass's rise and set, to half a second.
struct PassEnds {
    double rise_jd;
    double set_jd;
};

// The rise bisected in the two minutes after rise_guess (unless the caller found it already, for a
// pass under way at the start) and the set in the two minutes before set_scan_jd, as scan_window
// hands them over. Nothing when a propagation fails in a bisection.
template <class AltAzAt>
std::optional<PassEnds> refine_ends(AltAzAt& altaz_at, std::optional<double> rise_found, double rise_guess,
                                    double set_scan_jd) {
    const std::optional<double> rise =
        rise_found ? rise_found : bisect_crossing(altaz_at, rise_guess, rise_guess + kTwoMinutesDays, true);
    if (!rise) {
        return std::nullopt;
    }
    const std::optional<double> set = bisect_crossing(altaz_at, set_scan_jd - kTwoMinutesDays, set_scan_jd, false);
    if (!set) {
        return std::nullopt;
    }
    return PassEnds{*rise, *set};
}

// The instant of a sample and what was seen there.
template <class Sample>
struct TimedSample {
    double jd_utc;
    Sample sample;
};

// The samples of a pass every kSampleStepS from its rise while at or before its set, by repeated
// additions of the step (so that every caller sees the same instants). sample_at(jd) gives an
// optional Sample and altitude_of(sample) its altitude; each sample present is handed to visit.
// After each one, skip_after(best_altitude) says how many of the next steps surely cannot rise
// above the best so far; they are passed over (0 when nothing is known). Returns the earliest of
// the highest samples, or nothing when no sample is present.
template <class Sample, class SampleAt, class AltitudeOf, class SkipAfter, class Visit>
std::optional<TimedSample<Sample>> highest_sample(const PassEnds& ends, SampleAt&& sample_at, AltitudeOf&& altitude_of,
                                                  SkipAfter&& skip_after, Visit&& visit) {
    std::optional<TimedSample<Sample>> best;
    for (double s = ends.rise_jd; s <= ends.set_jd; s += kSampleStepDays) {
        const std::optional<Sample> sample = sample_at(s);
        if (!sample) {
            continue;
        }
        visit(s, *sample);
        if (!best || altitude_of(*sample) > altitude_of(best->sample)) {
            best = TimedSample<Sample>{s, *sample};
        }
        for (std::uint64_t skip = skip_after(altitude_of(best->sample)); skip > 0 && s <= ends.set_jd; --skip) {
            s += kSampleStepDays;
        }
    }
    return best;
}

// The one-minute scan of the window [start, start + days]. For every pass that ends inside it,
// on_pass(rise_guess, set_scan_jd): the instant one minute before the first scan instant found up
// (so before the start for a pass already under way), and the first scan instant found down again.
// When the propagation can tell that the next instants are surely on the same side of the horizon
// as this one, the scan passes over them: a sample there would only confirm above_prev (or fail,
// which leaves it as it is), so the result is the same as visiting them. Once `cancelled` answers
// true (it is asked every few samples) the scan stops.
template <class AltAzAt, class OnPass>
void scan_window(AltAzAt& altaz_at, Time start, double days, const CancelCheck& cancelled, OnPass&& on_pass) {
    const std::uint64_t n = scan_steps(days);
    bool above_prev = false;
    double rise_guess = start.jd_utc;
    std::uint64_t samples = 0;
    for (std::uint64_t i = 0;;) {
        if (cancelled && samples++ % kSamplesBetweenCancelChecks == 0 && cancelled()) {
            return;
        }
        const double t = start.jd_utc + (static_cast<double>(i) * kScanStepS) / kSecondsPerDay;
        std::uint64_t surely_same = 0;
        // A failed instant is skipped; above_prev keeps its value so a short gap does not split a pass.
        if (const std::optional<bool> sample_above = above_horizon(altaz_at, t)) {
            const bool above = *sample_above;
            if constexpr (KnowsCertainInstants<AltAzAt>) {
                // Read before the refinement below samples other instants.
                surely_same = altaz_at.steps_surely_on_this_side(kScanStepS);
            }
            if (above && !above_prev) {
                rise_guess = t - kOneMinuteDays;
            } else if (!above && above_prev) {
                on_pass(rise_guess, t);
            }
            above_prev = above;
        }
        if (n - i <= surely_same) {
            break;
        }
        i += surely_same + 1;
    }
}

}  // namespace ambrelis::core::pass_scan
