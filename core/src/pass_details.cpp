#include "ambrelis/core/pass_details.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/shadow.hpp"
#include "ambrelis/core/units.hpp"
#include "pass_scan.hpp"
#include "satellite_sampler.hpp"

namespace ambrelis::core {

namespace {

using pass_scan::bisect_crossing;
using pass_scan::kSampleStepDays;
using pass_scan::kTwoMinutesDays;

// The peak's golden-section search stops on a bracket this narrow.
constexpr double kPeakBracketS = 1.0;
// Visibility changes are bisected down to this.
constexpr double kVisibilityBracketS = 0.5;
// 1 / golden ratio.
constexpr double kGoldenFraction = 0.6180339887498949;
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

// Whether a satellite at this sighting can be seen by eye at jd_utc, for instants of one pass.
// The Sun's altitude at the rise and its greatest rate of change tell whether the sky can turn
// from dark to bright (or back) within the pass; only then is the Sun placed at every instant.
class VisibilityTest {
public:
    VisibilityTest(const Observer& observer, double min_alt_deg, double rise_jd, double set_jd)
        : observer_(observer), min_alt_deg_(min_alt_deg) {
        const double sun_at_rise_deg = body_altaz(Body::Sun, observer, Time{rise_jd}).altitude_deg;
        const double swing_deg = kSunAltitudeRateDegPerS * (set_jd - rise_jd) * kSecondsPerDay;
        dark_throughout_ = sun_at_rise_deg + swing_deg < kDarkSkySunAltitudeDeg;
        bright_throughout_ = sun_at_rise_deg - swing_deg >= kDarkSkySunAltitudeDeg;
    }

    bool visible(double jd_utc, const Sighting& sighting) const {
        const double altitude_deg = sighting.altaz.altitude_deg;
        if (bright_throughout_ || !(altitude_deg > 0.0 && altitude_deg >= min_alt_deg_)) {
            return false;
        }
        const Time t{jd_utc};
        if (satellite_illumination(sighting.teme_km, t) != Illumination::Sunlit) {
            return false;
        }
        return dark_throughout_ || body_altaz(Body::Sun, observer_, t).altitude_deg < kDarkSkySunAltitudeDeg;
    }

private:
    const Observer& observer_;
    double min_alt_deg_;
    bool dark_throughout_;
    bool bright_throughout_;
};

// Halves [lo, hi] where visibility changes: visible at the end given by visible_at_hi, not at the
// other. Returns the end of the final bracket on the visible side; a failed propagation ends the
// search there.
template <class Source>
double bisect_visibility(Source& source, const VisibilityTest& test, double lo, double hi, bool visible_at_hi) {
    while ((hi - lo) * kSecondsPerDay >= kVisibilityBracketS) {
        const double mid = (hi + lo) * 0.5;
        const std::optional<Sighting> sighting = source.sight(mid);
        if (!sighting) {
            break;
        }
        if (test.visible(mid, *sighting) == visible_at_hi) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return visible_at_hi ? hi : lo;
}

// The first and last visible instants among the track's points, each refined against its
// neighbour on the track.
template <class Source>
std::optional<VisibleSpan> visible_span(Source& source, const VisibilityTest& test,
                                        const std::vector<SkyPoint>& track, const std::vector<Sighting>& sightings) {
    std::size_t first = track.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (test.visible(track[i].jd_utc, sightings[i])) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first == track.size()) {
        return std::nullopt;
    }
    const double start = first == 0 ? track[0].jd_utc
                                    : bisect_visibility(source, test, track[first - 1].jd_utc, track[first].jd_utc, true);
    const double end = last + 1 == track.size()
                           ? track[last].jd_utc
                           : bisect_visibility(source, test, track[last].jd_utc, track[last + 1].jd_utc, false);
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
    double c = b - kGoldenFraction * (b - a);
    double d = a + kGoldenFraction * (b - a);
    double fc = altitude_at(c);
    double fd = altitude_at(d);
    while ((b - a) * kSecondsPerDay > kPeakBracketS) {
        if (fc >= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kGoldenFraction * (b - a);
            fc = altitude_at(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kGoldenFraction * (b - a);
            fd = altitude_at(d);
        }
    }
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
    const std::optional<double> rise = under_way
                                           ? search_back_for_rise(source, start.jd_utc)
                                           : bisect_crossing(source, rise_guess, rise_guess + kTwoMinutesDays, true);
    if (!rise) {
        return std::nullopt;
    }
    const auto set = bisect_crossing(source, set_scan_jd - kTwoMinutesDays, set_scan_jd, false);
    if (!set) {
        return std::nullopt;
    }
    const std::optional<Sighting> at_rise = source.sight(*rise);
    const std::optional<Sighting> at_set = source.sight(*set);
    if (!at_rise || !at_set) {
        return std::nullopt;
    }

    // The track, by the same repeated additions as predict_passes's peak samples, so that its
    // highest point is the peak predict_passes reports; then the set.
    PassDetails pass{};
    std::vector<Sighting> sightings;
    pass.track.push_back(sky_point(*rise, *at_rise));
    sightings.push_back(*at_rise);
    for (double s = *rise + kSampleStepDays; s <= *set; s += kSampleStepDays) {
        if (const std::optional<Sighting> sighting = source.sight(s)) {
            pass.track.push_back(sky_point(s, *sighting));
            sightings.push_back(*sighting);
        }
    }
    if (pass.track.back().jd_utc < *set) {
        pass.track.push_back(sky_point(*set, *at_set));
        sightings.push_back(*at_set);
    }

    // The earliest of equal highest samples, as in predict_passes.
    const SkyPoint* best_sample = &pass.track.front();
    for (const SkyPoint& point : pass.track) {
        if (point.altitude_deg > best_sample->altitude_deg) {
            best_sample = &point;
        }
    }
    pass.peak = refine_peak(source, *best_sample, *rise, *set);
    if (pass.peak.altitude_deg < min_peak_alt_deg) {
        return std::nullopt;
    }

    pass.rise = pass.track.front();
    pass.set = sky_point(*set, *at_set);
    pass.duration_s = (*set - *rise) * kSecondsPerDay;
    pass.under_way = under_way;
    pass.visible =
        visible_span(source, VisibilityTest(observer, min_peak_alt_deg, *rise, *set), pass.track, sightings);
    pass.sun_altitude_at_peak_deg = body_altaz(Body::Sun, observer, Time{pass.peak.jd_utc}).altitude_deg;
    return pass;
}

template <class Source>
std::vector<PassDetails> detail_passes(Source& source, const Observer& observer, Time start, double days,
                                       double min_peak_alt_deg) {
    std::vector<PassDetails> passes;
    pass_scan::scan_window(source, start, days, [&](double rise_guess, double set_scan_jd) {
        if (auto pass = detail_pass(source, observer, start, rise_guess, set_scan_jd, min_peak_alt_deg)) {
            passes.push_back(std::move(*pass));
        }
    });
    return passes;
}

}  // namespace

std::vector<PassDetails> predict_pass_details(const SatelliteModel& satellite, const Observer& observer, Time start,
                                              double days, double min_peak_alt_deg) {
    SatelliteSampler sampler(satellite, observer);
    return detail_passes(sampler, observer, start, days, min_peak_alt_deg);
}

std::vector<PassDetails> predict_pass_details_with(const SightingAtJd& sighting_at, const Observer& observer,
                                                   Time start, double days, double min_peak_alt_deg) {
    SubstitutedSightings source{sighting_at};
    return detail_passes(source, observer, start, days, min_peak_alt_deg);
}

}  // namespace ambrelis::core
