#pragma once
// Apparent visual magnitudes of the planets: A. Mallama and J. L. Hilton, "Computing apparent
// planetary magnitudes for The Astronomical Almanac", PASP 130:114201 (2018): their formulas
// for each planet. Left out: Mars's corrections for its rotation and orbital
// longitude (a few hundredths of a magnitude), and the geometric-albedo terms of Uranus and beyond.
// Saturn: the globe-and-rings formula where they give it, phase angle up to
// 6.5 deg and ring tilt up to 27 deg, which covers every geometry seen from the Earth.

#include "ambrelis/core/astro.hpp"

namespace ambrelis::core {

// V magnitude of Mercury to Saturn at heliocentric distance `sun_distance_au`, distance from the
// observer `observer_distance_au`, phase angle (Sun-planet-observer) `phase_angle_deg`; for Saturn
// `ring_tilt_deg`, the planetocentric latitude of the observer above the ring plane (sign ignored).
// NaN for the Sun and the Moon.
double planet_magnitude(Body body, double sun_distance_au, double observer_distance_au, double phase_angle_deg,
                        double ring_tilt_deg = 0.0);

}  // namespace ambrelis::core
