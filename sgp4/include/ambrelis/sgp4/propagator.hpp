#pragma once
// SGP4 (near-earth) and SDP4 (deep-space) propagation in the "improved" operation mode.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <variant>

#include "ambrelis/sgp4/earth_models.hpp"
#include "ambrelis/sgp4/element_set.hpp"

namespace ambrelis::sgp4 {

struct GravityModel {
    double radius_km;  // equatorial radius
    double mu_km3_s2;
    double xke;  // sqrt(mu) in earth radii^1.5 per minute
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
    std::array<double, 3> position_km;    // TEME
    std::array<double, 3> velocity_km_s;  // TEME
};

// Greenwich mean sidereal time (IAU 1982) of a UT1 Julian date, radians in [0, 2 pi), in the
// seconds-of-time form the model's deep-space terms are published with; they take it at the epoch.
// The astronomy core's gmst_deg (core/src/coord.cpp) is the same expression in its degree form,
// with the UTC Julian date as argument. Not bit for bit: its daily rate is this one's rounded to
// eleven decimals, and the two drift apart by 4e-12 degrees a day (core's coord_test).
double greenwich_sidereal_time_rad(double jd_ut1);

namespace detail {
struct DeepSpaceTerms;
struct LaneConstants;
}

// The constants of one element set, computed once by init and reused by every propagate call.
// Copies are cheap and share the (immutable) deep-space terms; propagate keeps no state between
// calls, so one Propagator may be used from any number of threads at once.
class Propagator {
public:
    // Fails with the error the model gives at the epoch itself (the constants are checked by a
    // propagation to minute 0).
    static std::variant<Propagator, Error> init(const ElementSet& elements, const GravityModel& gravity);

    // minutes_since_epoch counts from the full-precision epoch; may be negative. Never allocates.
    // Takes sines, cosines and remainders by shortcuts (sgp4/src/angle.hpp) wherever it can; the
    // state differs from propagate_reference's by rounding only (reference_path_test states how much).
    std::variant<StateVector, Error> propagate(double minutes_since_epoch) const;

    // The same model with the library calls it is published with (pow, fmod, and the sine and
    // cosine of every angle, atan2), for checking propagate against. Slower; same errors.
    std::variant<StateVector, Error> propagate_reference(double minutes_since_epoch) const;

    // out[i] = propagators[i]->propagate(minutes_since_epoch[i]) for every i, bit for bit, errors
    // included; the three spans have the same length. Near-earth sets are propagated four at a time,
    // one in each lane of the processor's vector registers (sgp4/src/batch.cpp); deep-space sets one
    // by one. Never allocates.
    static void propagate_many(std::span<const Propagator* const> propagators,
                               std::span<const double> minutes_since_epoch,
                               std::span<std::variant<StateVector, Error>> out);

    // True for orbits with a period of 225 minutes or more (lunar-solar and resonance terms).
    bool deep_space() const { return deep_ != nullptr; }

private:
    friend struct detail::LaneConstants;  // the constants of four propagators for propagate_many

    Propagator() = default;

    // The equations, with the arithmetic of sgp4/src/arithmetic.hpp.
    template <class Arithmetic>
    std::variant<StateVector, Error> propagate_with(double minutes_since_epoch) const;

    // Gravity model.
    double radius_km_ = 0;
    double xke_ = 0;
    double j2_ = 0;
    double j3_over_j2_ = 0;
    double km_s_per_er_min_ = 0;  // earth radii per minute -> km/s

    // Mean elements at epoch (radians, radians per minute).
    double ecco_ = 0;
    double inclo_ = 0;
    double nodeo_ = 0;
    double argpo_ = 0;
    double mo_ = 0;
    double no_unkozai_ = 0;
    double ao_ = 0;  // semi-major axis of no_unkozai_, earth radii
    double sinio_ = 0;
    double cosio_ = 0;

    // Secular gravity rates.
    double mdot_ = 0;
    double argpdot_ = 0;
    double nodedot_ = 0;

    // Atmospheric drag.
    bool simple_drag_ = false;  // perigee below 220 km or deep space: the truncated drag terms
    double nodecf_ = 0;
    double cc1_ = 0;
    double bstar_cc4_ = 0;
    double bstar_cc5_ = 0;
    double t2cof_ = 0;
    double t3cof_ = 0;
    double t4cof_ = 0;
    double t5cof_ = 0;
    double d2_ = 0;
    double d3_ = 0;
    double d4_ = 0;
    double omgcof_ = 0;
    double xmcof_ = 0;
    double eta_ = 0;
    double delmo_ = 0;
    double sinmao_ = 0;

    // Long-period and short-period coefficients (recomputed per call in deep space).
    double aycof_ = 0;
    double xlcof_ = 0;
    double con41_ = 0;
    double x1mth2_ = 0;
    double x7thm1_ = 0;

    std::shared_ptr<const detail::DeepSpaceTerms> deep_;  // null for near-earth orbits
};

}  // namespace ambrelis::sgp4
