#include "ambrelis/core/pass_details.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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
// Visibility changes are bisected down to this.
constexpr double kVisibilityBracketS = 0.5;
// The Sun's altitude changes no faster than its hour angle turns (15.04 degrees an hour) plus its
// declination moves (0.4 degrees a day at most): 0.00418 degrees a second, rounded up.
constexpr double kSunAltitudeRateDegPerS = 0.0042;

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

// Whether a satellite can be seen by eye, for instants of one pass. The Sun's altitude at the rise
// and its greatest rate of change tell whether the sky can turn from dark to bright (or back)
// within the pass; only then is the Sun's altitude taken at every instant. For the shadow, the
// Sun's position moves on the straight line between its places at rise and set: it turns by a
// degree a day, and over a day the chord falls short of the arc by 4e-5 of the Sun's distance and
// points off it by 1e-7 rad at most.
class VisibilityTest {
public:
    VisibilityTest(const Observer& observer, double min_alt_deg, double rise_jd, double set_jd)
        : observer_(observer),
          min_alt_deg_(min_alt_deg),
          rise_jd_(rise_jd),
          set_jd_(set_jd),
          sun_at_rise_km_(sun_position_km(Time{rise_jd})),
          sun_at_set_km_(sun_position_km(Time{set_jd})) {
        const double sun_at_rise_deg = body_altaz(Body::Sun, observer, Time{rise_jd}).altitude_deg;
        const double swing_deg = kSunAltitudeRateDegPerS * (set_jd - rise_jd) * kSecondsPerDay;
        dark_throughout_ = sun_at_rise_deg + swing_deg < kDarkSkySunAltitudeDeg;
        bright_throughout_ = sun_at_rise_deg - swing_deg >= kDarkSkySunAltitudeDeg;
    }

    bool sky_can_be_dark() const { return !bright_throughout_; }

    bool sunlit(const Probe& probe) const {
        const double f = set_jd_ > rise_jd_ ? (probe.jd_utc - rise_jd_) / (set_jd_ - rise_jd_) : 0.0;
        const std::array<double, 3> sun_km{sun_at_rise_km_[0] + f * (sun_at_set_km_[0] - sun_at_rise_km_[0]),
                                           sun_at_rise_km_[1] + f * (sun_at_set_km_[1] - sun_at_rise_km_[1]),
                                           sun_at_rise_km_[2] + f * (sun_at_set_km_[2] - sun_at_rise_km_[2])};
        return earth_shadow(probe.sighting.teme_km, sun_km) == Illumination::Sunlit;
    }

    // Visible, for a satellite known to be sunlit or not.
    bool visible(const Probe& probe, bool sunlit) const {
        const double altitude_deg = probe.sighting.altaz.altitude_deg;
        if (bright_throughout_ || !sunlit || !(altitude_deg > 0.0 && altitude_deg >= min_alt_deg_)) {
            return false;
        }
        return dark_throughout_ ||
               body_altaz(Body::Sun, observer_, Time{probe.jd_utc}).altitude_deg < kDarkSkySunAltitudeDeg;
    }

    bool visible(const Probe& probe) const { return visible(probe, sunlit(probe)); }

private:
    const Observer& observer_;
    double min_alt_deg_;
    double rise_jd_;
    double set_jd_;
    std::array<double, 3> sun_at_rise_km_;
    std::array<double, 3> sun_at_set_km_;
    bool dark_throughout_;
    bool bright_throughout_;
};

// Halves [lo, hi] where a property of the satellite changes, true at hi's end when true_at_hi and
// at lo's otherwise, down to kVisibilityBracketS. Returns the end of the final bracket where it is
// true; a failed propagation ends the search there.
template <class Source, class Property>
Probe bisect_change(Source& source, Probe lo, Probe hi, bool true_at_hi, const Property& property) {
    while ((hi.jd_utc - lo.jd_utc) * kSecondsPerDay >= kVisibilityBracketS) {
        const double mid = (hi.jd_utc + lo.jd_utc) * 0.5;
        const std::optional<Sighting> sighting = source.sight(mid);
        if (!sighting) {
            break;
        }
        const Probe probe{mid, *sighting};
        (property(probe) == true_at_hi ? hi : lo) = probe;
    }
    return true_at_hi ? hi : lo;
}

template <class Source>
void add_probe(Source& source, double jd_utc, std::vector<Probe>& probes) {
    if (const std::optional<Sighting> sighting = source.sight(jd_utc)) {
        probes.push_back(Probe{jd_utc, *sighting});
    }
}

// The first and last visible instants of a pass, from its track's points (rise to set, in time
// order), each refined against its neighbour. A visible stretch can be shorter than the track's
// step where it runs into the Earth's shadow or the horizon, so the points also take an instant
// just inside the rise and the set (the bisected crossings themselves may read just below 0), and
// the sunlit side of every edge of the shadow between two points.
template <class Source>
std::optional<VisibleSpan> visible_span(Source& source, const VisibilityTest& test, std::vector<Probe> probes) {
    if (!test.sky_can_be_dark()) {
        return std::nullopt;
    }
    const double rise_jd = probes.front().jd_utc;
    const double set_jd = probes.back().jd_utc;
    if ((set_jd - rise_jd) * kSecondsPerDay > 2.0 * kVisibilityBracketS) {
        add_probe(source, rise_jd + kVisibilityBracketS / kSecondsPerDay, probes);
        add_probe(source, set_jd - kVisibilityBracketS / kSecondsPerDay, probes);
    }
    const auto by_time = [](const Probe& a, const Probe& b) { return a.jd_utc < b.jd_utc; };
    std::sort(probes.begin(), probes.end(), by_time);

    const auto sunlit = [&test](const Probe& probe) { return test.sunlit(probe); };
    std::vector<bool> lit(probes.size());
    std::transform(probes.begin(), probes.end(), lit.begin(), sunlit);
    const std::size_t track_probes = probes.size();
    for (std::size_t i = 0; i + 1 < track_probes; ++i) {
        if (lit[i] != lit[i + 1]) {
            probes.push_back(bisect_change(source, probes[i], probes[i + 1], lit[i + 1], sunlit));
            lit.push_back(true);
        }
    }

    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (test.visible(probes[i], lit[i])) {
            if (!first || probes[i].jd_utc < probes[*first].jd_utc) {
                first = i;
            }
            if (!last || probes[i].jd_utc > probes[*last].jd_utc) {
                last = i;
            }
        }
    }
    if (!first) {
        return std::nullopt;
    }
    // The nearest probes before the first visible one and after the last: where visibility changes.
    const Probe* before = nullptr;
    const Probe* after = nullptr;
    for (const Probe& probe : probes) {
        if (probe.jd_utc < probes[*first].jd_utc && (!before || probe.jd_utc > before->jd_utc)) {
            before = &probe;
        }
        if (probe.jd_utc > probes[*last].jd_utc && (!after || probe.jd_utc < after->jd_utc)) {
            after = &probe;
        }
    }
    const auto visible = [&test](const Probe& probe) { return test.visible(probe); };
    const double start =
        before ? bisect_change(source, *before, probes[*first], true, visible).jd_utc : probes[*first].jd_utc;
    const double end =
        after ? bisect_change(source, probes[*last], *after, false, visible).jd_utc : probes[*last].jd_utc;
    return VisibleSpan{start, end};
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
                                std::move(probes));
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
