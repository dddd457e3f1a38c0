#include "ambrelis/core/coord.hpp"

#include <cmath>

namespace ambrelis::core {

double gmst_deg(Time t) {
    // IAU 1982 mean sidereal time in degrees, summed in a fixed order so that the result does not
    // depend on how the compiler would group the terms. The propagator has the same expression in
    // seconds of time for its deep-space terms (sgp4::greenwich_sidereal_time_rad); coord_test holds
    // the two together. LocalSiderealFrame and the satellite geometry both start from this one.
    const double d = t.days_since_j2000();
    const double centuries = t.centuries_since_j2000();
    double gmst = 360.98564736629 * d + 280.46061837;
    gmst += centuries * (centuries * 0.000387933);
    gmst += centuries * (centuries * centuries) / (-38710000.0);
    return normalize_deg(gmst);
}

LocalSiderealFrame::LocalSiderealFrame(const Observer& observer, Time t)
    : lst_deg_(normalize_deg(gmst_deg(t) + observer.longitude_deg)) {
    const double lat_rad = observer.latitude_deg * kDegToRad;
    sin_lat_ = std::sin(lat_rad);
    cos_lat_ = std::cos(lat_rad);
}

AltAz LocalSiderealFrame::altaz(double ra_deg, double dec_deg) const {
    const double hour_angle_rad = normalize_deg(lst_deg_ - ra_deg) * kDegToRad;
    const double dec_rad = dec_deg * kDegToRad;
    const double sin_dec = std::sin(dec_rad);
    const double cos_dec = std::cos(dec_rad);
    const double sin_ha = std::sin(hour_angle_rad);
    const double cos_ha = std::cos(hour_angle_rad);

    const double altitude_rad = std::asin(sin_dec * sin_lat_ + cos_dec * cos_lat_ * cos_ha);
    // atan2 counts the azimuth from south towards west; adding 180 turns it to north through east.
    const double from_south_rad = std::atan2(sin_ha, cos_ha * sin_lat_ - std::tan(dec_rad) * cos_lat_);
    return AltAz{altitude_rad * kRadToDeg, normalize_deg(from_south_rad * kRadToDeg + 180.0)};
}

AltAz equatorial_to_altaz(const Observer& observer, double ra_deg, double dec_deg, Time t) {
    return LocalSiderealFrame(observer, t).altaz(ra_deg, dec_deg);
}

}  // namespace ambrelis::core
