#pragma once
// The two Earth models of the propagator, as published: equatorial radius, gravitational parameter
// and the zonal harmonics J2, J3, J4. The gravity models of the propagation and everything else
// that needs the Earth's size or mass (the astronomy core) read them from here.

namespace ambrelis::sgp4 {

struct EarthModelConstants {
    double radius_km;  // equatorial radius
    double mu_km3_s2;  // gravitational parameter
    double j2;
    double j3;
    double j4;
};

inline constexpr EarthModelConstants wgs72_constants{6378.135, 398600.8, 0.001082616, -0.00000253881, -0.00000165597};
inline constexpr EarthModelConstants wgs84_constants{6378.137, 398600.5, 0.00108262998905, -0.00000253215306,
                                                     -0.00000161098761};

}  // namespace ambrelis::sgp4
