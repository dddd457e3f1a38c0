/*
 * Locates zero crossings and maxima of a function of time, starting from evenly spaced samples.
 * crossings reads the signs in a track made by sample and calls the function again to refine each
 * bracket, so the track and the function must belong together. Its sorted result is what lets
 * first return the earliest match. A value of exactly zero counts as not positive throughout.
 */
#include "event_search.hpp"

#include "golden_section.hpp"

#include <algorithm>
#include <cmath>

namespace ambrelis::core::detail {
namespace {

// The zero of f between a (value fa) and b, where f changes sign, by bisection.
double bisect(const TimeFunction& f, double a, double fa, double b, double tolerance_days) {
    // The tolerance must exceed the spacing of doubles near present Julian dates, about 4.7e-10
    // days or 40 microseconds, or the loop may never end.
    while (b - a > tolerance_days) {
        const double m = 0.5 * (a + b);
        const double fm = f(m);
        if ((fm > 0.0) == (fa > 0.0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return 0.5 * (a + b);
}

}  // namespace

Track sample(const TimeFunction& f, double begin_jd_utc, double end_jd_utc, double step_days) {
    Track track;
    const auto steps = static_cast<int>(std::ceil((end_jd_utc - begin_jd_utc) / step_days));
    for (int i = 0; i <= steps; ++i) {
        // The cap puts the last sample exactly on the end: a window of 1 day with a step of 0.3 is
        // read at 0, 0.3, 0.6, 0.9 and 1.
        const double jd = std::min(begin_jd_utc + i * step_days, end_jd_utc);
        track.jd_utc.push_back(jd);
        track.value.push_back(f(jd));
    }
    return track;
}

double maximum_within(const TimeFunction& f, double a, double b, double tolerance_days) {
    return golden_section_maximum(f, a, b, tolerance_days * kSecondsPerDay);
}

std::vector<Crossing> crossings(const TimeFunction& f, const Track& track, double tolerance_days, double near_zero) {
    std::vector<Crossing> found;
    const std::vector<double>& t = track.jd_utc;
    const std::vector<double>& v = track.value;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if ((v[i] > 0.0) != (v[i + 1] > 0.0)) {
            found.push_back({bisect(f, t[i], v[i], t[i + 1], tolerance_days), v[i + 1] > 0.0});
        }
    }
    // A peak or a trough that may touch zero between two samples of the same sign.
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        const bool peak = v[i] >= v[i - 1] && v[i] >= v[i + 1] && v[i] <= 0.0 && v[i] > -near_zero;
        const bool trough = v[i] <= v[i - 1] && v[i] <= v[i + 1] && v[i] > 0.0 && v[i] < near_zero;
        if (!peak && !trough) continue;
        // A sign change beside this sample was already recorded by the first loop, so going on
        // would add it twice.
        if ((v[i - 1] > 0.0) != (v[i] > 0.0) || (v[i + 1] > 0.0) != (v[i] > 0.0)) continue;
        const double sign = peak ? 1.0 : -1.0;
        const TimeFunction signed_f = [&f, sign](double jd) { return sign * f(jd); };
        const double extreme = maximum_within(signed_f, t[i - 1], t[i + 1], tolerance_days);
        const double f_extreme = f(extreme);
        if ((f_extreme > 0.0) == (v[i] > 0.0)) continue;
        // A peak above zero is entered upward and left downward; a trough is the reverse.
        found.push_back({bisect(f, t[i - 1], v[i - 1], extreme, tolerance_days), peak});
        found.push_back({bisect(f, extreme, f_extreme, t[i + 1], tolerance_days), !peak});
    }
    std::sort(found.begin(), found.end(), [](const Crossing& a, const Crossing& b) { return a.jd_utc < b.jd_utc; });
    return found;
}

std::optional<double> first(const std::vector<Crossing>& found, bool upward) {
    for (const Crossing& c : found) {
        if (c.upward == upward) return c.jd_utc;
    }
    return std::nullopt;
}

}  // namespace ambrelis::core::detail
