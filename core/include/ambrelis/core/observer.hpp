#pragma once
// The one place on Earth for which the sky is computed.

#include <string>

namespace ambrelis::core {

struct Observer {
    std::string name;
    double latitude_deg;   // geodetic, north positive
    double longitude_deg;  // east positive
    double elevation_m;    // above the WGS-84 ellipsoid

    // Atlanta, GA: the observer used when none is configured.
    static Observer atlanta();
};

}  // namespace ambrelis::core
