#pragma once
// Where an Earth satellite stands in the observer's sky: SGP4 (WGS-84) plus the geometry to alt/az.

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/time.hpp"
#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/propagator.hpp"

namespace ambrelis::core {

enum class SatErrorKind { InvalidElements, PropagationFailed };

struct SatError {
    SatErrorKind kind;
    std::string message;
};

using SatResult = std::variant<AltAz, SatError>;

// An element set with its WGS-84 propagator constants computed once. Propagating it gives exactly
// what initialising the propagator anew at every call would give; a set that fails initialisation
// yields InvalidElements at every instant.
class SatelliteModel {
public:
    explicit SatelliteModel(sgp4::ElementSet elements);

    const sgp4::ElementSet& elements() const { return elements_; }
    // Julian date of the epoch with its sub-second part dropped (truncated toward zero). Time since
    // the epoch is counted from this instant on purpose: the positions and passes the server
    // publishes are defined on the whole-second epoch, so every document agrees with the others
    // and with its tests. The price: a satellite is placed where it is up to a second after the
    // instant asked for, up to 7.5 km along a low orbit (about a degree seen from 400 km below).
    double epoch_jd() const { return epoch_jd_; }
    const std::variant<sgp4::Propagator, sgp4::Error>& initialised() const { return initialised_; }

private:
    sgp4::ElementSet elements_;
    double epoch_jd_;
    std::variant<sgp4::Propagator, sgp4::Error> initialised_;
};

SatResult propagate_satellite(const SatelliteModel& satellite, const Observer& observer, Time t);

// What the geometry needs of the observer, computed once for any number of instants: the sines and
// cosines of latitude and longitude and the Earth-fixed position on the WGS-84 ellipsoid (km).
struct ObserverFrame {
    explicit ObserverFrame(const Observer& observer);

    double sin_lat;
    double cos_lat;
    double sin_lon;
    double cos_lon;
    std::array<double, 3> site_km;
};

// A satellite seen by the observer: the east, north and up components of the range vector (km;
// up is the height above the observer's horizon plane, negative below it) and the range (km).
struct Topocentric {
    double east_km;
    double north_km;
    double up_km;
    double range_km;

    // Altitude and azimuth, as propagate_satellite gives them.
    AltAz altaz() const;
    // Whether the altitude is above 0, without the angles: up / range > 0 exactly when asin of it is.
    bool above_horizon() const { return up_km / range_km > 0.0; }
};

// propagate_satellite for a prepared observer, bit for bit, stopped before the angles and without the
// error message: nothing when the set failed initialisation or the propagation fails at t.
std::optional<Topocentric> locate_satellite(const SatelliteModel& satellite, const ObserverFrame& frame, Time t);

// locate_satellite for every satellite at one instant, bit for bit: out[i] for satellites[i] (the
// spans have the same length). The sidereal rotation is computed once, and the near-earth sets are
// propagated several at a time (sgp4::Propagator::propagate_many).
void locate_satellites(std::span<const SatelliteModel* const> satellites, const ObserverFrame& frame, Time t,
                       std::span<std::optional<Topocentric>> out);

// The satellite in space and in the observer's sky at one instant.
struct SatelliteSighting {
    std::array<double, 3> teme_km;
    Topocentric topocentric;  // exactly locate_satellite's
};

// locate_satellite with the TEME position kept as well.
std::optional<SatelliteSighting> sight_satellite(const SatelliteModel& satellite, const ObserverFrame& frame, Time t);

// A TEME position (km) seen by the prepared observer at t: the GMST rotation, then east/north/up, as
// locate_satellite does after propagating.
Topocentric teme_to_topocentric(const std::array<double, 3>& teme_km, const ObserverFrame& frame, Time t);

}  // namespace ambrelis::core
