#pragma once
// The real propagation as pass prediction samples it, with bounds on how fast the satellite can
// move across the observer's sky. The bounds let the scan pass over instants whose outcome is
// already certain (below the horizon; not higher than the best peak sample so far) without
// changing any result.

#include <cstdint>
#include <optional>

#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/sat.hpp"

namespace ambrelis::core {

class SatelliteSampler {
public:
    SatelliteSampler(const SatelliteModel& satellite, const Observer& observer);

    // Altitude and azimuth exactly as propagate_satellite gives them; nothing on failure.
    std::optional<AltAz> operator()(double jd_utc);

    // The same with the TEME position; nothing on failure.
    std::optional<Sighting> sight(double jd_utc);

    // Whether that altitude is above 0, found without the angles; nothing on failure.
    std::optional<bool> above_horizon(double jd_utc);

    // After a successful sample: how many of the following instants, step_s apart, surely have the
    // satellite at or below the horizon.
    std::uint64_t steps_surely_below(double step_s) const;

    // After a successful sample: how many of the following instants, step_s apart, surely have the
    // satellite on the same side of the horizon (at or below it, or above it). Unlike the two bounds
    // around it, this one covers deep-space orbits too.
    std::uint64_t steps_surely_on_this_side(double step_s) const;

    // After a successful sample with angles (operator() or sight): how many of the following instants,
    // step_s apart, surely have an altitude no higher than best_alt_deg.
    std::uint64_t steps_surely_not_above(double best_alt_deg, double step_s) const;

private:
    const SatelliteModel& satellite_;
    ObserverFrame frame_;
    double max_speed_km_s_;   // bound of the speed relative to the observer; 0 when none is known
    double side_speed_km_s_;  // the same bound, deep-space orbits included
    std::optional<Topocentric> last_;
    double last_altitude_deg_ = 0.0;
};

}  // namespace ambrelis::core
