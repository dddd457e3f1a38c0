#pragma once
// Deep-space part of the model (orbits with a period of 225 minutes or more): lunar-solar
// secular rates and periodics, and the geopotential resonance of 12-hour and 24-hour orbits.

namespace ambrelis::sgp4::detail {

// Periodic coefficients of one perturbing body (Sun or Moon) for e, i, M, g and h.
struct BodyPeriodics {
    double e2, e3;
    double i2, i3;
    double l2, l3, l4;
    double gh2, gh3, gh4;
    double h2, h3;
};

enum class Resonance { none, synchronous, half_day };

struct DeepSpaceTerms {
    double gsto;                 // Greenwich sidereal time at epoch, radians
    double inclo, sinio, cosio;  // inclination at epoch, its sine and cosine

    // Lunar-solar periodics.
    BodyPeriodics sun;
    BodyPeriodics moon;
    double zmos;  // mean anomaly of the Sun at epoch
    double zmol;  // mean anomaly of the Moon at epoch

    // Lunar-solar secular rates.
    double dedt, didt, dmdt, dnodt, domdt;

    // Resonance.
    Resonance resonance;
    double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;  // half-day
    double del1, del2, del3;                                                      // synchronous
    double xfact;
    double xlamo;
};

// What the deep-space initialisation needs of the near-earth one.
struct DeepSpaceInput {
    double days_since_1950;  // epoch in days from 1950 January 0.0 UT
    double gsto;
    double xke;
    double ecco, inclo, nodeo, argpo, mo;
    double no_unkozai;
    double mdot, argpdot, nodedot;
};

DeepSpaceTerms init_deep_space(const DeepSpaceInput& in);

// Mean elements at one instant, updated in place.
struct MeanElements {
    double em, inclm, argpm, nodem, mm, nm;
};

// The propagation-time functions take the arithmetic of arithmetic.hpp (PlainArithmetic or
// ShortcutArithmetic) as their template argument; both are instantiated in deep_space.cpp.

// Adds the lunar-solar secular rates and the resonance effects at time t (minutes since epoch).
// argpo, argpdot and no_unkozai are the near-earth values at epoch.
template <class Arithmetic>
void apply_deep_space_secular(const DeepSpaceTerms& ds, double t, double argpo, double argpdot, double no_unkozai,
                              MeanElements& m);

// Elements with the lunar-solar periodics added.
struct PerturbedElements {
    double ep, inclp, nodep, argpp, mp;
    double sinip, cosip;  // of inclp, set by apply_lunar_solar_periodics
};

template <class Arithmetic>
void apply_lunar_solar_periodics(const DeepSpaceTerms& ds, double t, PerturbedElements& p);

}  // namespace ambrelis::sgp4::detail
