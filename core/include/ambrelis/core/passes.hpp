#pragma once
// Rise, peak and set of a satellite over a window of days.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ambrelis/core/cancel.hpp"
#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

struct Pass {
    std::string rise_utc;  // "2000-01-01T12:02:17Z", second truncated
    double rise_az_deg;
    std::string peak_utc;
    double peak_alt_deg;
    double peak_az_deg;
    std::string set_utc;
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

// "YYYY-MM-DDTHH:MM:SSZ" of a Julian date, the second truncated.
std::string utc_text(double jd_utc);
// The same text of an instant.
std::string utc_text(std::chrono::system_clock::time_point instant);

}  // namespace ambrelis::core
