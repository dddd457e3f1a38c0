#pragma once
// Rise, peak and set of a satellite over a window of days.

#include <functional>
#include <optional>
#include <vector>

#include "ambrelis/core/cancel.hpp"
#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

struct Pass {
    double rise_jd_utc;  // the bisected crossing, within half a second
    double rise_az_deg;
    double peak_jd_utc;  // the highest of the ten-second samples from the rise
    double peak_alt_deg;
    double peak_az_deg;
    double set_jd_utc;  // the bisected crossing, within half a second
    double set_az_deg;
    double duration_s;  // from the refined times, not rounded
};

// Position of the satellite at a Julian date, or nothing when propagation fails there.
using AltAzAtJd = std::function<std::optional<AltAz>(double jd_utc)>;

// `cancelled` is asked between steps of the scan; once it is true the passes found so far are returned.
std::vector<Pass> predict_passes(const SatelliteModel& satellite, const Observer& observer, Time start, double days,
                                 double min_peak_alt_deg, const CancelCheck& cancelled = {});

// The same scan with the propagation substituted (tests use altitude profiles).
std::vector<Pass> predict_passes_with(const AltAzAtJd& altaz_at, Time start, double days, double min_peak_alt_deg);

}  // namespace ambrelis::core
