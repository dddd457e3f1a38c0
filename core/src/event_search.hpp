#pragma once
// Finding where a function of time crosses zero, or peaks, within a window: a scan at a fixed step,
// bisection of each change of sign, and a golden-section look at each local extremum close to zero
// so that two crossings within one step are not missed. Internal to the core.

#include <functional>
#include <optional>
#include <vector>

namespace ambrelis::core::detail {

using TimeFunction = std::function<double(double jd_utc)>;

struct Crossing {
    double jd_utc;
    bool upward;  // from below zero to above
};

// The samples of f at begin, begin + step, ..., end (the last step shorter).
struct Track {
    std::vector<double> jd_utc;
    std::vector<double> value;
};
Track sample(const TimeFunction& f, double begin_jd_utc, double end_jd_utc, double step_days);

// Every crossing of zero in the track, in time order, each refined to `tolerance_days`. A local
// extremum within `near_zero` of zero with no change of sign on either side is searched for its
// peak; when that peak crosses zero, both crossings are added.
std::vector<Crossing> crossings(const TimeFunction& f, const Track& track, double tolerance_days, double near_zero);

// The time of f's maximum within [a, b] (golden section, to `tolerance_days`), f unimodal there.
double maximum_within(const TimeFunction& f, double a_jd_utc, double b_jd_utc, double tolerance_days);

std::optional<double> first(const std::vector<Crossing>& found, bool upward);

}  // namespace ambrelis::core::detail
