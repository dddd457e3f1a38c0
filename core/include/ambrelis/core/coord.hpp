#pragma once
// Equatorial (right ascension, declination) to horizontal (altitude, azimuth) coordinates.

#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

struct AltAz {
    double altitude_deg;  // [-90, 90], positive above the horizon
    double azimuth_deg;   // [0, 360), from north through east
};

// Greenwich mean sidereal time in degrees, normalised into [0, 360).
double gmst_deg(Time t);

AltAz equatorial_to_altaz(const Observer& observer, double ra_deg, double dec_deg, Time t);

}  // namespace ambrelis::core
