#include "ambrelis/core/pass_details.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/shadow.hpp"
#include "ambrelis/core/units.hpp"
#include "golden_section.hpp"
#include "pass_scan.hpp"
#include "satellite_sampler.hpp"

namespace ambrelis::core {

namespace {

using pass_scan::bisect_crossing;
using pass_scan::kSampleStepDays;

// The peak's golden-section search stops on a bracket this narrow.
constexpr double kPeakBracketS = 1.0;
// Each change of a visibility condition is bracketed down to this: both ends of a visible span lie
// within it after the instant the satellite comes into view or before the one it goes out of view.
constexpr double kVisibilityBracketS = 0.05;
// The Sun's altitude changes no faster than its hour angle turns (15.04 degrees an hour) plus its
// declination moves (0.4 degrees a day at most): 0.00418 degrees a second, rounded up.
constexpr double kSunAltitudeRateDegPerS = 0.0042;
// The Sun's altitude is read at least this often while it is near the dark-sky limit. Its curvature
// is at most the square of the Earth's rotation rate (7.29e-5 rad/s), so between two readings this
// far apart it falls below the straight line through them by at most 7.29e-5^2 x 10^2 / 8 rad,
// 4e-6 degrees: a dip through the limit that the readings miss is shallower than that.
constexpr double kSunReadingStepS = 10.0;

// A substituted propagation, seen through the interface of SatelliteSampler that the search uses.
struct SubstitutedSightings {
    const SightingAtJd& sighting_at;

    std::optional<Sighting> sight(double jd_utc) const { return sighting_at(jd_utc); }
    std::optional<AltAz> operator()(double jd_utc) const {
        const auto sighting = sighting_at(jd_utc);
        if (!sighting) {
            return std::nullopt;
        }
        return sighting->altaz;
    }
};

SkyPoint sky_point(double jd_utc, const Sighting& sighting) {
    return SkyPoint{jd_utc, sighting.altaz.altitude_deg, sighting.altaz.azimuth_deg};
}

// The satellite at one instant of a pass.
struct Probe {
    double jd_utc;
    Sighting sighting;
};

// Whether a satellite can be seen by eye at the instants of one pass: three conditions, each true or
// false at every instant: high enough (above the horizon, and at or above the minimum altitude), the
// sky dark (the Sun below kDarkSkySunAltitudeDeg at the observer) and sunlit (outside the Earth's
// umbra and penumbra).
// The sky depends on the instant alone, so it is settled once for the whole pass: the Sun's altitude
// is read from the rise to the set, no more often than its greatest rate of change allows and at
// least every kSunReadingStepS near the limit, and every crossing of the limit is bisected down to
// kVisibilityBracketS. For the shadow, the Sun's position moves on the straight line between its
// places at rise and set: it turns by a degree a day, and over a day the chord falls short of the
// arc by 4e-5 of the Sun's distance and points off it by 1e-7 rad at most.
class VisibilityTest {
public:
    VisibilityTest(const Observer& observer, double min_alt_deg, double rise_jd, double set_jd)
        : min_alt_deg_(min_alt_deg),
          rise_jd_(rise_jd),
          set_jd_(set_jd),
          sun_at_rise_km_(sun_position_km(Time{rise_jd})),
          sun_at_set_km_(sun_position_km(Time{set_jd})) {
        const auto sun_altitude_deg = [&observer](double jd_utc) {
            return body_altaz(Body::Sun, observer, Time{jd_utc}).altitude_deg;
        };
        double jd = rise_jd;
        double altitude_deg = sun_altitude_deg(jd);
        dark_at_rise_ = altitude_deg < kDarkSkySunAltitudeDeg;
        bool dark = dark_at_rise_;
        while (jd < set_jd) {
            const double step_s =
                std::max(kSunReadingStepS, std::fabs(altitude_deg - kDarkSkySunAltitudeDeg) / kSunAltitudeRateDegPerS);
            const double next_jd = std::min(set_jd, jd + step_s / kSecondsPerDay);
            const double next_altitude_deg = sun_altitude_deg(next_jd);
            const bool next_dark = next_altitude_deg < kDarkSkySunAltitudeDeg;
            if (next_dark != dark) {
                // The first instant found in the new state.
                double lo = jd;
                double hi = next_jd;
                while ((hi - lo) * kSecondsPerDay >= kVisibilityBracketS) {
                    const double mid = (lo + hi) * 0.5;
                    ((sun_altitude_deg(mid) < kDarkSkySunAltitudeDeg) == next_dark ? hi : lo) = mid;
                }
                sky_turns_jd_.push_back(hi);
            }
            jd = next_jd;
            altitude_deg = next_altitude_deg;
            dark = next_dark;
        }
    }

    bool sky_can_be_dark() const { return dark_at_rise_ || !sky_turns_jd_.empty(); }

    // The first instants of each spell of dark or bright sky after the rise, in time order.
    const std::vector<double>& sky_turns_jd() const { return sky_turns_jd_; }

    bool high(const Probe& probe) const {
        const double altitude_deg = probe.sighting.altaz.altitude_deg;
        return altitude_deg > 0.0 && altitude_deg >= min_alt_deg_;
    }

    bool dark(double jd_utc) const {
        const auto turns = std::upper_bound(sky_turns_jd_.begin(), sky_turns_jd_.end(), jd_utc) - sky_turns_jd_.begin();
        return dark_at_rise_ != (turns % 2 == 1);
    }

    bool sunlit(const Probe& probe) const {
        const double f = set_jd_ > rise_jd_ ? (probe.jd_utc - rise_jd_) / (set_jd_ - rise_jd_) : 0.0;
        const std::array<double, 3> sun_km{sun_at_rise_km_[0] + f * (sun_at_set_km_[0] - sun_at_rise_km_[0]),
                                           sun_at_rise_km_[1] + f * (sun_at_set_km_[1] - sun_at_rise_km_[1]),
                                           sun_at_rise_km_[2] + f * (sun_at_set_km_[2] - sun_at_rise_km_[2])};
        return earth_shadow(probe.sighting.teme_km, sun_km) == Illumination::Sunlit;
    }

    bool visible(const Probe& probe) const { return high(probe) && sunlit(probe) && dark(probe.jd_utc); }

private:
    double min_alt_deg_;
    double rise_jd_;
    double set_jd_;
    std::array<double, 3> sun_at_rise_km_;
    std::array<double, 3> sun_at_set_km_;
    bool dark_at_rise_ = false;
    std::vector<double> sky_turns_jd_;
};

// Halves [lo, hi] where a property of the satellite changes down to kVisibilityBracketS and returns
// the final bracket, both ends; a failed propagation ends the search there.
template <class Source, class Property>
std::pair<Probe, Probe> bisect_change(Source& source, Probe lo, Probe hi, const Property& property) {
    const bool at_hi = property(hi);
    while ((hi.jd_utc - lo.jd_utc) * kSecondsPerDay >= kVisibilityBracketS) {
        const double mid = (hi.jd_utc + lo.jd_utc) * 0.5;
        const std::optional<Sighting> sighting = source.sight(mid);
        if (!sighting) {
            break;
        }
        const Probe probe{mid, *sighting};
        (property(probe) == at_hi ? hi : lo) = probe;
    }
    return {lo, hi};
}

template <class Source>
void add_probe(Source& source, double jd_utc, std::vector<Probe>& probes) {
    if (const std::optional<Sighting> sighting = source.sight(jd_utc)) {
        probes.push_back(Probe{jd_utc, *sighting});
    }
}

// The first and last visible instants of a pass, from its track's points (rise to set, in time
// order) and its peak. Between two neighbouring points each of the satellite's conditions (high
// enough, sunlit) that differs at the two is bisected to its change; the sky's turns are known
// already. Every change of a condition is thus held between two probes kVisibilityBracketS apart,
// and visibility is read at every probe: a visible stretch shorter than the track's step is found
// wherever it lies, between points, at the rise or the set.
// What lies between the probes unseen is a condition that changes and changes back between two
// neighbours: the altitude has one maximum in a pass, the peak, which is a probe; the Sun's dips are
// bounded at kSunReadingStepS; a satellite lit between two points in the shadow would have to graze
// the shadow's edge, its path curving away from it by under 0.1 km over the ten seconds (75 km of
// orbit on a 6,400 km cone).
template <class Source>
std::optional<VisibleSpan> visible_span(Source& source, const VisibilityTest& test, std::vector<Probe> probes,
                                        double peak_jd) {
    if (!test.sky_can_be_dark()) {
        return std::nullopt;
    }
    add_probe(source, peak_jd, probes);
    const auto by_time = [](const Probe& a, const Probe& b) { return a.jd_utc < b.jd_utc; };
    std::sort(probes.begin(), probes.end(), by_time);

    const auto high = [&test](const Probe& probe) { return test.high(probe); };
    const auto sunlit = [&test](const Probe& probe) { return test.sunlit(probe); };
    const std::size_t points = probes.size();
    for (std::size_t i = 0; i + 1 < points; ++i) {
        for (const bool lit_condition : {false, true}) {
            const auto condition = [&](const Probe& probe) { return lit_condition ? sunlit(probe) : high(probe); };
            if (condition(probes[i]) != condition(probes[i + 1])) {
                const auto [lo, hi] = bisect_change(source, probes[i], probes[i + 1], condition);
                probes.push_back(lo);
                probes.push_back(hi);
            }
        }
    }
    const double rise_jd = probes.front().jd_utc;
    const double set_jd = probes[points - 1].jd_utc;
    for (const double turn_jd : test.sky_turns_jd()) {
        add_probe(source, std::max(rise_jd, turn_jd - kVisibilityBracketS / kSecondsPerDay), probes);
        add_probe(source, std::min(set_jd, turn_jd), probes);
    }

    std::optional<double> first_jd;
    std::optional<double> last_jd;
    for (const Probe& probe : probes) {
        if (test.visible(probe)) {
            first_jd = std::min(first_jd.value_or(probe.jd_utc), probe.jd_utc);
            last_jd = std::max(last_jd.value_or(probe.jd_utc), probe.jd_utc);
        }
    }
    if (!first_jd) {
        return std::nullopt;
    }
    return VisibleSpan{*first_jd, *last_jd};
}

// The highest point near the best track sample: a golden-section search over the ten seconds on
// either side (within the pass), down to a bracket of kPeakBracketS. Returns the highest point
// seen, the sample itself included.
template <class Source>
SkyPoint refine_peak(Source& source, const SkyPoint& best_sample, double rise_jd, double set_jd) {
    SkyPoint best = best_sample;
    const auto altitude_at = [&source, &best](double jd_utc) {
        const std::optional<Sighting> sighting = source.sight(jd_utc);
        if (!sighting) {
            return -std::numeric_limits<double>::infinity();
        }
        if (sighting->altaz.altitude_deg > best.altitude_deg) {
            best = sky_point(jd_utc, *sighting);
        }
        return sighting->altaz.altitude_deg;
    };
    double a = std::max(rise_jd, best_sample.jd_utc - kSampleStepDays);
    double b = std::min(set_jd, best_sample.jd_utc + kSampleStepDays);
    detail::golden_section_maximum(altitude_at, a, b, kPeakBracketS);
    return best;
}

// The rise of a pass already up at the start: back a minute at a time until the satellite is
// found below the horizon, then the bisection of that minute. Instants that fail are passed over.
// Nothing when the propagation fails inside the bisection.
template <class Source>
std::optional<double> search_back_for_rise(Source& source, double start_jd) {
    double up_jd = start_jd;
    const auto minutes = static_cast<int>(kRiseSearchBackDays * kMinutesPerDay);
    for (int k = 1; k <= minutes; ++k) {
        const double t = start_jd - static_cast<double>(k) * kOneMinuteDays;
        const std::optional<bool> above = pass_scan::above_horizon(source, t);
        if (!above) {
            continue;
        }
        if (!*above) {
            return bisect_crossing(source, t, up_jd, true);
        }
        up_jd = t;
    }
    return up_jd;
}

template <class Source>
std::optional<PassDetails> detail_pass(Source& source, const Observer& observer, Time start, double rise_guess,
                                       double set_scan_jd, double min_peak_alt_deg) {
    const bool under_way = rise_guess < start.jd_utc;
    std::optional<double> rise_found;
    if (under_way) {
        rise_found = search_back_for_rise(source, start.jd_utc);
        if (!rise_found) {
            return std::nullopt;
        }
    }
    const std::optional<pass_scan::PassEnds> ends = pass_scan::refine_ends(source, rise_found, rise_guess, set_scan_jd);
    if (!ends) {
        return std::nullopt;
    }
    const std::optional<Sighting> at_rise = source.sight(ends->rise_jd);
    const std::optional<Sighting> at_set = source.sight(ends->set_jd);
    if (!at_rise || !at_set) {
        return std::nullopt;
    }

    // The track: the ten-second samples of predict_passes, whose highest one is the peak that
    // predict_passes reports and the start of the search for the true peak here; then the set.
    PassDetails pass{};
    std::vector<Probe> probes;
    const auto sight = [&source](double jd_utc) { return source.sight(jd_utc); };
    const auto altitude_of = [](const Sighting& sighting) { return sighting.altaz.altitude_deg; };
    const auto no_skip = [](double) -> std::uint64_t { return 0; };
    const auto add_to_track = [&probes](double jd_utc, const Sighting& sighting) {
        probes.push_back(Probe{jd_utc, sighting});
    };
    const auto best_sample = pass_scan::highest_sample<Sighting>(*ends, sight, altitude_of, no_skip, add_to_track);
    if (!best_sample) {
        return std::nullopt;
    }
    if (probes.back().jd_utc < ends->set_jd) {
        probes.push_back(Probe{ends->set_jd, *at_set});
    }
    for (const Probe& probe : probes) {
        pass.track.push_back(sky_point(probe.jd_utc, probe.sighting));
    }

    pass.peak = refine_peak(source, sky_point(best_sample->jd_utc, best_sample->sample), ends->rise_jd, ends->set_jd);
    if (pass.peak.altitude_deg < min_peak_alt_deg) {
        return std::nullopt;
    }

    pass.rise = pass.track.front();
    pass.set = sky_point(ends->set_jd, *at_set);
    pass.duration_s = (ends->set_jd - ends->rise_jd) * kSecondsPerDay;
    pass.under_way = under_way;
    pass.visible = visible_span(source, VisibilityTest(observer, min_peak_alt_deg, ends->rise_jd, ends->set_jd),
                                std::move(probes), pass.peak.jd_utc);
    pass.sun_altitude_at_peak_deg = body_altaz(Body::Sun, observer, Time{pass.peak.jd_utc}).altitude_deg;
    return pass;
}

template <class Source>
std::vector<PassDetails> detail_passes(Source& source, const Observer& observer, Time start, double days,
                                       double min_peak_alt_deg, const CancelCheck& cancelled = {}) {
    std::vector<PassDetails> passes;
    pass_scan::scan_window(source, start, days, cancelled, [&](double rise_guess, double set_scan_jd) {
        if (auto pass = detail_pass(source, observer, start, rise_guess, set_scan_jd, min_peak_alt_deg)) {
            passes.push_back(std::move(*pass));
        }
    });
    return passes;
}

}  // namespace

std::vector<PassDetails> predict_pass_details(const SatelliteModel& satellite, const Observer& observer, Time start,
                                              double days, double min_peak_alt_deg, const CancelCheck& cancelled) {
    SatelliteSampler sampler(satellite, observer);
    return detail_passes(sampler, observer, start, days, min_peak_alt_deg, cancelled);
}

std::vector<PassDetails> predict_pass_details_with(const SightingAtJd& sighting_at, const Observer& observer,
                                                   Time start, double days, double min_peak_alt_deg) {
    SubstitutedSightings source{sighting_at};
    return detail_passes(source, observer, start, days, min_peak_alt_deg);
}

}  // namespace ambrelis::core
