#pragma once
// Equatorial (right ascension, declination) to horizontal (altitude, azimuth) coordinates.

#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

struct AltAz {
    double altitude_deg;  // [-90, 90], positive above the horizon
    double azimuth_deg;   // [0, 360), from north through east
};

// Greenwich mean sidereal time in degrees, normalised into [0, 360), with the UTC Julian date taken
// as UT1: the IAU 1982 expression (S. Aoki et al. 1982), written for days as Meeus's equation 12.4. The one sidereal time of the core: LocalSiderealFrame adds the longitude to it, and the
// satellite geometry turns TEME positions by it.
double gmst_deg(Time t);

// The observer's sky at one instant, with everything that does not depend on the target computed
// once: the local sidereal time and the sine and cosine of the latitude. Converting many positions
// at the same instant (every catalogue star of a snapshot) goes through one of these.
class LocalSiderealFrame {
public:
    LocalSiderealFrame(const Observer& observer, Time t);

    double local_sidereal_time_deg() const { return lst_deg_; }

    // Altitude and azimuth of a right ascension and declination (degrees); any real right ascension
    // is accepted, a declination outside [-90, 90] is not rejected.
    AltAz altaz(double ra_deg, double dec_deg) const;

private:
    double lst_deg_;
    double sin_lat_;
    double cos_lat_;
};

// The same conversion for a single position; identical to LocalSiderealFrame(observer, t).altaz(...).
AltAz equatorial_to_altaz(const Observer& observer, double ra_deg, double dec_deg, Time t);

}  // namespace ambrelis::core
