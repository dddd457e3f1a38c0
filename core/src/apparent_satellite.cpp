// Satellites in the apparent sky: the element set's epoch to the nanosecond.
#include <chrono>
#include <variant>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/units.hpp"

namespace ambrelis::core {

double minutes_since_exact_epoch(const SatelliteModel& satellite, Time t) {
    using namespace std::chrono;
    constexpr sys_days kY2000{year{2000} / January / 1};
    // The epoch in minutes since 2000-01-01T00:00Z, kept apart from the Julian date's large whole
    // part so that its nanoseconds survive.
    const double epoch_minutes =
        duration<double, std::ratio<60>>(satellite.elements().epoch_utc() - kY2000).count();
    return (t.jd_utc - kJ2000MidnightJd) * kMinutesPerDay - epoch_minutes;
}

std::optional<SatelliteSighting> sight_satellite_exact_epoch(const SatelliteModel& satellite, const ObserverFrame& frame,
                                                             Time t) {
    const auto* propagator = std::get_if<sgp4::Propagator>(&satellite.initialised());
    if (propagator == nullptr) return std::nullopt;
    const auto state = propagator->propagate(minutes_since_exact_epoch(satellite, t));
    const auto* vector = std::get_if<sgp4::StateVector>(&state);
    if (vector == nullptr) return std::nullopt;
    return SatelliteSighting{vector->position_km, teme_to_topocentric(vector->position_km, frame, t)};
}

std::optional<Sighting> apparent_satellite_sighting(const SatelliteModel& satellite, const ObserverFrame& frame,
                                                    const Astrometry& air, double jd_utc) {
    const auto sighting = sight_satellite_exact_epoch(satellite, frame, Time{jd_utc});
    if (!sighting) return std::nullopt;
    AltAz altaz = sighting->topocentric.altaz();
    altaz.altitude_deg = refracted_altitude_deg(air, altaz.altitude_deg);
    return Sighting{altaz, sighting->teme_km};
}

}  // namespace ambrelis::core
