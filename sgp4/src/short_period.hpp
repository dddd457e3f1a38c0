#pragma once
// The end of the model's equations, from the solution of Kepler's equation to the state vector:
// written once for Propagator::propagate_with (T = double) and for the four lanes of
// Propagator::propagate_many (T = a vector of four doubles, batch.cpp), with the same operations in
// the same order for both, so that each lane's state is the one-set state bit for bit.

#include "angle.hpp"

namespace ambrelis::sgp4::detail {

// What the short-period terms need besides the solution: the gravity constants and the perturbed
// elements with their coefficients (the epoch's for near-earth orbits).
template <class T>
struct ShortPeriodInput {
    T am, sqrt_am, nm;  // semi-major axis (earth radii), its square root, mean motion (rad/min)
    T axnl, aynl;       // eccentricity vector
    T nodep, inclp, sinip, cosip;
    T con41, x1mth2, x7thm1;
    T j2, xke;
};

template <class T>
struct ShortPeriodTerms {
    T pl;                // semi-latus rectum: the model fails when it is below zero
    T mrt, mvt, rvdot;   // radius (earth radii; below 1 the orbit has decayed) and its rates
    T sinu, cosu, dsu;   // argument of latitude su = atan2(sinu, cosu) + dsu
    T xnode, dinc, xinc; // node; inclination xinc = inclp + dinc
};

// Always inlined, so that batch.cpp's AVX2 code has them in AVX2 too.
// sqrt is std::sqrt for double, a correctly rounded vector square root otherwise.
template <class T, class Sqrt>
[[gnu::always_inline]] inline ShortPeriodTerms<T> short_period_terms(const ShortPeriodInput<T>& in, const BasicSinCos<T>& eo1, Sqrt sqrt) {
    const T axnl = in.axnl;
    const T aynl = in.aynl;
    const T am = in.am;

    // Short-period preliminary quantities.
    const T ecose = axnl * eo1.cos + aynl * eo1.sin;
    const T esine = axnl * eo1.sin - aynl * eo1.cos;
    const T el2 = axnl * axnl + aynl * aynl;
    ShortPeriodTerms<T> out;
    out.pl = am * (1.0 - el2);
    const T rl = am * (1.0 - ecose);
    const T rdotl = in.sqrt_am * esine / rl;
    const T rvdotl = sqrt(out.pl) / rl;
    const T betal = sqrt(1.0 - el2);
    T temp = esine / (1.0 + betal);
    out.sinu = am / rl * (eo1.sin - aynl - axnl * temp);
    out.cosu = am / rl * (eo1.cos - axnl + aynl * temp);
    const T sin2u = (out.cosu + out.cosu) * out.sinu;
    const T cos2u = 1.0 - 2.0 * out.sinu * out.sinu;
    temp = 1.0 / out.pl;
    const T temp1 = 0.5 * in.j2 * temp;
    const T temp2 = temp1 * temp;

    // Short-period periodics.
    out.mrt = rl * (1.0 - 1.5 * temp2 * betal * in.con41) + 0.5 * temp1 * in.x1mth2 * cos2u;
    out.dsu = -0.25 * temp2 * in.x7thm1 * sin2u;
    out.xnode = in.nodep + 1.5 * temp2 * in.cosip * sin2u;
    out.dinc = 1.5 * temp2 * in.cosip * in.sinip * cos2u;
    out.xinc = in.inclp + out.dinc;
    out.mvt = rdotl - in.nm * temp1 * in.x1mth2 * sin2u / in.xke;
    out.rvdot = rvdotl + in.nm * temp1 * (in.x1mth2 * cos2u + 1.5 * in.con41) / in.xke;
    return out;
}

template <class T>
struct BasicState {
    T x, y, z;     // km
    T vx, vy, vz;  // km/s
};

// Orientation vectors, position and velocity, from the sines and cosines of the corrected argument
// of latitude su, the node and the corrected inclination.
template <class T>
[[gnu::always_inline]] inline BasicState<T> state_from(const ShortPeriodTerms<T>& sp, const BasicSinCos<T>& su, const BasicSinCos<T>& node,
                                const BasicSinCos<T>& inc, T radius_km, T km_s_per_er_min) {
    const T xmx = -node.sin * inc.cos;
    const T xmy = node.cos * inc.cos;
    const T ux = xmx * su.sin + node.cos * su.cos;
    const T uy = xmy * su.sin + node.sin * su.cos;
    const T uz = inc.sin * su.sin;
    const T vx = xmx * su.cos - node.cos * su.sin;
    const T vy = xmy * su.cos - node.sin * su.sin;
    const T vz = inc.sin * su.cos;
    return BasicState<T>{sp.mrt * ux * radius_km,
                         sp.mrt * uy * radius_km,
                         sp.mrt * uz * radius_km,
                         (sp.mvt * ux + sp.rvdot * vx) * km_s_per_er_min,
                         (sp.mvt * uy + sp.rvdot * vy) * km_s_per_er_min,
                         (sp.mvt * uz + sp.rvdot * vz) * km_s_per_er_min};
}

}  // namespace ambrelis::sgp4::detail
