#pragma once
// SGP4 (near-earth) and SDP4 (deep-space) propagation in the "improved" operation mode.

#include <array>
#include <variant>

#include "ambrelis/sgp4/element_set.hpp"

namespace ambrelis::sgp4 {

struct GravityModel {
    double radius_km;  // equatorial radius
    double mu_km3_s2;
    double xke;        // sqrt(mu) in earth radii^1.5 per minute
    double j2;
    double j3;
    double j4;

    static GravityModel wgs72();
    static GravityModel wgs84();
};

// The failures the model defines; the numbers are the conventional error codes.
enum class ErrorCode {
    mean_eccentricity = 1,       // mean eccentricity out of range
    mean_motion = 2,             // mean motion below zero
    perturbed_eccentricity = 3,  // perturbed eccentricity out of range
    semi_latus_rectum = 4,       // semi-latus rectum below zero
    decayed = 6,                 // orbit decayed
};

struct Error {
    ErrorCode code;
    const char* message() const;  // a plain-words description of the failure
};

struct StateVector {
    std::array<double, 3> position_km;     // TEME
    std::array<double, 3> velocity_km_s;   // TEME
};

// The constants of one element set, computed once by init and reused by every propagate call.
class Propagator {
public:
    static std::variant<Propagator, Error> init(const ElementSet& elements, const GravityModel& gravity);

    // minutes_since_epoch counts from the full-precision epoch; may be negative.
    std::variant<StateVector, Error> propagate(double minutes_since_epoch) const;

    // (the initialised constants live in private members chosen by the implementation)
};

}  // namespace ambrelis::sgp4
