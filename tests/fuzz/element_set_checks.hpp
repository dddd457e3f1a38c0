#pragma once
// Properties of an element set that every fuzz target reading element sets checks: equality of
// two sets field by field (doubles bit for bit), and a propagator built from a set either refusing
// it or giving finite positions and velocities at the epoch and a day either side.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <variant>

#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/propagator.hpp"
#include "fuzz_check.hpp"

namespace ambrelis::fuzz {

inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

inline bool same_elements(const sgp4::ElementSet& a, const sgp4::ElementSet& b) {
    return a.name == b.name && a.catalog_number == b.catalog_number && a.classification == b.classification &&
           a.international_designator == b.international_designator && a.epoch_year == b.epoch_year &&
           same_bits(a.epoch_day_of_year, b.epoch_day_of_year) && same_bits(a.mean_motion_dot, b.mean_motion_dot) &&
           same_bits(a.mean_motion_ddot, b.mean_motion_ddot) && same_bits(a.bstar, b.bstar) &&
           a.ephemeris_type == b.ephemeris_type && a.element_set_number == b.element_set_number &&
           same_bits(a.inclination_deg, b.inclination_deg) && same_bits(a.raan_deg, b.raan_deg) &&
           same_bits(a.eccentricity, b.eccentricity) && same_bits(a.arg_perigee_deg, b.arg_perigee_deg) &&
           same_bits(a.mean_anomaly_deg, b.mean_anomaly_deg) &&
           same_bits(a.mean_motion_rev_per_day, b.mean_motion_rev_per_day) &&
           a.revolution_number == b.revolution_number;
}

inline bool is_finite(const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline void check_propagation(const sgp4::ElementSet& set, const sgp4::GravityModel& gravity) {
    const auto initialised = sgp4::Propagator::init(set, gravity);
    const auto* propagator = std::get_if<sgp4::Propagator>(&initialised);
    if (propagator == nullptr) return;
    for (double minutes : {0.0, -1440.0, 1440.0}) {
        const auto state = propagator->propagate(minutes);
        if (const auto* vectors = std::get_if<sgp4::StateVector>(&state)) {
            FUZZ_CHECK(is_finite(vectors->position_km) && is_finite(vectors->velocity_km_s));
        }
    }
}

}  // namespace ambrelis::fuzz
