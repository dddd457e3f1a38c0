// Deep-space terms of the model: the equations of the published deep-space theory (lunar-solar
// perturbations and the 12-hour / 24-hour geopotential resonances), with the corrections of the
// 2006 revision.

#include "deep_space.hpp"

#include "ambrelis/sgp4/propagator.hpp"

#include <cmath>
#include <numbers>

#include "arithmetic.hpp"

namespace ambrelis::sgp4::detail {
namespace {

// Computes the lunar-solar and resonance effects on orbits of long period, in one setup stage and
// two propagation stages. init_deep_space turns epoch elements into a DeepSpaceTerms record of
// rates, periodic coefficients and, for resonant orbits, starting values for an integration. At a
// given time, apply_deep_space_secular adds the steady drift and the integrated resonance to the
// mean elements, and apply_lunar_solar_periodics adds the oscillating offsets to the perturbed
// ones. Both take the record as const and keep nothing between calls, so times may be asked for in
// any order.
constexpr double pi = std::numbers::pi;
constexpr double x2o3 = 2.0 / 3.0;

// Sun and Moon: eccentricities, mean motions (rad/min) and the coefficients of their forcing.
constexpr double zes = 0.01675;
constexpr double zel = 0.05490;
// Rates per minute that match the per-day rates in init_deep_space: 0.017201977 / 1440 is
// 1.19458e-5 for the Sun, and (0.22997150 - 0.0019443680) / 1440 is 1.58352e-4 for the Moon.
// Changing one side alone would make the phase at epoch and the phase at later times disagree.
constexpr double zns = 1.19459e-5;
constexpr double znl = 1.5835218e-4;
constexpr double c1ss = 2.9864797e-6;
constexpr double c1l = 4.7968065e-7;
// Sun's orbit: sine/cosine of the obliquity and of the argument of perigee.
constexpr double zsinis = 0.39785416;
// The values of zsinis and zcosis are also written out as literals in init_deep_space, where the
// Moon's direction is found, so they have to change together.
constexpr double zcosis = 0.91744867;
constexpr double zcosgs = 0.1945905;
constexpr double zsings = -0.98088458;

// Resonance.
constexpr double q22 = 1.7891679e-6;
constexpr double q31 = 2.1460748e-6;
constexpr double q33 = 2.2123015e-7;
// The q values scale the synchronous coefficients and the root values the half-day ones. q22 and
// root22 are equal but feed different branches.
constexpr double root22 = 1.7891679e-6;
constexpr double root32 = 3.7393792e-7;
constexpr double root44 = 7.3636953e-9;
constexpr double root52 = 1.1428639e-7;
constexpr double root54 = 2.1765803e-9;
// One turn takes 2 pi / rptim, about 1436 minutes, which is a sidereal day and not a solar one.
constexpr double rptim = 4.37526908801129966e-3;  // earth rotation, rad/min
// Phase angles in radians. The fasx values are subtracted from the longitude before it is
// multiplied by 1, 2 or 3; the g values are subtracted once the whole angle has been summed.
constexpr double fasx2 = 0.13130908;
constexpr double fasx4 = 2.8843198;
constexpr double fasx6 = 0.37448087;
constexpr double g22 = 5.7686396;
constexpr double g32 = 0.95240898;
constexpr double g44 = 1.8014998;
constexpr double g52 = 1.0508330;
constexpr double g54 = 4.4108898;
// Tied to the constant below: 720 * 720 / 2 = 259200. The square has no sign, so that one constant
// serves integration both forward and backward in time.
constexpr double integrator_step_min = 720.0;
constexpr double integrator_half_step_sq = 259200.0;  // step^2 / 2

// Below 3 degrees from equatorial (prograde or retrograde) the node rate of the third-body terms is dropped.
constexpr double near_equatorial_rad = 5.2359877e-2;

// Trigonometry of the satellite's orbit shared by both bodies.
struct OrbitGeometry {
    double sinim, cosim, sinomm, cosomm;
    // betasq is 1 - e^2 and rtemsq its square root. The eccentricity must be below 1, because
    // body_coefficients divides by rtemsq.
    double em, emsq, betasq, rtemsq;
    double xnoi;  // 1 / mean motion
};

// Direction of the perturbing body's orbit relative to the satellite's node.
struct BodyDirection {
    // cosh and sinh are the cosine and sine of the node angle h, not hyperbolic functions; g is
    // the argument of perigee and i the inclination.
    double cosg, sing, cosi, sini, cosh, sinh;
    double cc;  // strength of the body's forcing
};

// Time-independent intermediates for one body. The s values carry the strength of the forcing and
// the z values the geometry; body_periodics and body_rates both draw on the same set.
struct BodyCoefficients {
    double s1, s2, s3, s4, s5, s6, s7;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};

// Expresses the two in-plane axes of the body's orbit in the satellite's frame, then forms
// products of their components. The first axis ends up as (a1, a2, a5) and the second as (a3, a4,
// a6): along the satellite's node, across it in the orbit plane, and along the orbit normal.
BodyCoefficients body_coefficients(const BodyDirection& b, const OrbitGeometry& o) {
    const double a1 = b.cosg * b.cosh + b.sing * b.cosi * b.sinh;
    const double a3 = -b.sing * b.cosh + b.cosg * b.cosi * b.sinh;
    const double a7 = -b.cosg * b.sinh + b.sing * b.cosi * b.cosh;
    const double a8 = b.sing * b.sini;
    const double a9 = b.sing * b.sinh + b.cosg * b.cosi * b.cosh;
    const double a10 = b.cosg * b.sini;
    // Rotation by the satellite's inclination: a7 and a8 become a2 and a5, a9 and a10 become a4
    // and a6. a1 and a3 lie along the node line and are unchanged by it.
    const double a2 = o.cosim * a7 + o.sinim * a8;
    const double a4 = o.cosim * a9 + o.sinim * a10;
    const double a5 = -o.sinim * a7 + o.cosim * a8;
    const double a6 = -o.sinim * a9 + o.cosim * a10;

    // Rotation by the argument of perigee within the orbit plane. x5 to x8 are the normal
    // components multiplied by its sine or cosine.
    const double x1 = a1 * o.cosomm + a2 * o.sinomm;
    const double x2 = a3 * o.cosomm + a4 * o.sinomm;
    const double x3 = -a1 * o.sinomm + a2 * o.cosomm;
    const double x4 = -a3 * o.sinomm + a4 * o.cosomm;
    const double x5 = a5 * o.sinomm;
    const double x6 = a6 * o.sinomm;
    const double x7 = a5 * o.cosomm;
    const double x8 = a6 * o.cosomm;

    BodyCoefficients c{};
    const double emsq = o.emsq;
    c.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    c.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    c.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    c.z1 = 3.0 * (a1 * a1 + a2 * a2) + c.z31 * emsq;
    c.z2 = 6.0 * (a1 * a3 + a2 * a4) + c.z32 * emsq;
    c.z3 = 3.0 * (a3 * a3 + a4 * a4) + c.z33 * emsq;
    c.z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    c.z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    c.z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    c.z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    c.z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    c.z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    // z1 to z3 are completed in place, so these lines must follow both their first values and z31
    // to z33. body_periodics and body_rates expect the completed values.
    c.z1 = c.z1 + c.z1 + o.betasq * c.z31;
    c.z2 = c.z2 + c.z2 + o.betasq * c.z32;
    c.z3 = c.z3 + c.z3 + o.betasq * c.z33;
    // s3 comes first because s2 and s4 derive from it, and s1 from s4. In a circular orbit s1 is
    // 0, which removes this body's secular and periodic effect on the eccentricity.
    c.s3 = b.cc * o.xnoi;
    c.s2 = -0.5 * c.s3 / o.rtemsq;
    c.s4 = c.s3 * o.rtemsq;
    c.s1 = -15.0 * o.em * c.s4;
    c.s5 = x1 * x3 + x2 * x4;
    c.s6 = x2 * x3 + x1 * x4;
    c.s7 = x2 * x4 - x1 * x3;
    return c;
}

// ze: eccentricity of the perturbing body's orbit.
BodyPeriodics body_periodics(const BodyCoefficients& c, double ze, double emsq) {
    // The digit in each name says what body_offsets multiplies it by: 2 goes with f2, 3 with f3
    // and 4 with the sine of the true anomaly. The 4 terms are proportional to ze, so they would
    // vanish for a body on a circular orbit.
    BodyPeriodics p{};
    p.e2 = 2.0 * c.s1 * c.s6;
    p.e3 = 2.0 * c.s1 * c.s7;
    p.i2 = 2.0 * c.s2 * c.z12;
    p.i3 = 2.0 * c.s2 * (c.z13 - c.z11);
    p.l2 = -2.0 * c.s3 * c.z2;
    p.l3 = -2.0 * c.s3 * (c.z3 - c.z1);
    p.l4 = -2.0 * c.s3 * (-21.0 - 9.0 * emsq) * ze;
    p.gh2 = 2.0 * c.s4 * c.z32;
    p.gh3 = 2.0 * c.s4 * (c.z33 - c.z31);
    p.gh4 = -18.0 * c.s4 * ze;
    p.h2 = -2.0 * c.s2 * c.z22;
    p.h3 = -2.0 * c.s2 * (c.z23 - c.z21);
    return p;
}

// Secular rates of e, i, M, g, h caused by one body (n: the body's mean motion).
struct BodyRates {
    // h is not yet divided by the sine of the satellite's inclination, and gh still contains the
    // node's share. init_deep_space resolves both, as it has to treat small inclinations
    // specially.
    double e, i, l, gh, h;
};

BodyRates body_rates(const BodyCoefficients& c, double n, double emsq) {
    return BodyRates{
        c.s1 * n * c.s5,
        c.s2 * n * (c.z11 + c.z13),
        -n * c.s3 * (c.z1 + c.z3 - 14.0 - 6.0 * emsq),
        c.s4 * n * (c.z31 + c.z33 - 6.0),
        -n * c.s2 * (c.z21 + c.z23),
    };
}

// Periodic offsets of one body at time t: mean anomaly zm0 at epoch, mean motion n, eccentricity ze.
struct BodyOffsets {
    // As in BodyRates, h is still multiplied by the sine of the inclination and gh includes the
    // node's share. apply_lunar_solar_periodics separates them in a way that depends on the
    // inclination.
    double e, i, l, gh, h;
};

template <class Arithmetic>
BodyOffsets body_offsets(const BodyPeriodics& p, double zm0, double n, double ze, double t) {
    const double zm = zm0 + n * t;
    const SinCos zm_sc{std::sin(zm), std::cos(zm)};
    // True anomaly to first order in the eccentricity, zf = zm + 2 ze sin zm. The step is at most
    // 2 ze (0.11 rad for the Moon).
    const double step = 2.0 * ze * zm_sc.sin;
    // The known sine and cosine, the step and the full angle are all handed over, so the
    // arithmetic policy decides how the new pair is formed.
    const SinCos zf_sc = Arithmetic::after_anomaly_step(zm_sc, step, zm + step);
    const double sinzf = zf_sc.sin;
    // These equal -cos(2 zf) / 4 and -sin(2 zf) / 4, so the terms repeat twice per revolution of
    // the body and stay within 0.25 in size. At zf = 0 they are -0.25 and 0.
    const double f2 = 0.5 * sinzf * sinzf - 0.25;
    const double f3 = -0.5 * sinzf * zf_sc.cos;
    return BodyOffsets{
        p.e2 * f2 + p.e3 * f3,
        p.i2 * f2 + p.i3 * f3,
        p.l2 * f2 + p.l3 * f3 + p.l4 * sinzf,
        p.gh2 * f2 + p.gh3 * f3 + p.gh4 * sinzf,
        p.h2 * f2 + p.h3 * f3,
    };
}

// Fills the ten d coefficients, xlamo and xfact. It reads gsto, dmdt and dnodt from ds, so the
// secular rates must be stored before the call. aonv is the inverse of the semi-major axis, and
// the caller admits only eccentricities of 0.5 or more.
void init_half_day_resonance(DeepSpaceTerms& ds, const DeepSpaceInput& in, double sinim, double cosim, double aonv,
                             double nm) {
    const double cosisq = cosim * cosim;
    const double em = in.ecco;
    const double emsq = in.ecco * in.ecco;
    const double eoc = em * emsq;
    const double g201 = -0.306 - (em - 0.64) * 0.440;
    double g211, g310, g322, g410, g422, g520;
    // Polynomials in the eccentricity, one set for each range. They nearly meet at the boundary:
    // at 0.65, g211 is 1.888 by the first set and 1.891 by the second. Exactly 0.65 takes the
    // first.
    if (em <= 0.65) {
        g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
        g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
        g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
        g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
        g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
        g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
    } else {
        g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
        g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
        g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
        g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
        g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
        // g520 has a further boundary of its own: a quadratic above 0.65 up to and including
        // 0.715, then a cubic.
        if (em > 0.715) {
            g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
        } else {
            g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
        }
    }
    double g533, g521, g532;
    // This boundary is independent of the one at 0.65. An eccentricity of 0.68 takes the second
    // set above, the quadratic for g520 and the first set here.
    if (em < 0.7) {
        g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
        g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
        g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
    } else {
        g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
        g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
        g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
    }

    const double sini2 = sinim * sinim;
    // Functions of the inclination. With a sine of 0 and a cosine of 1, f220 is 3 and the others
    // are 0, which leaves d2201 as the only nonzero coefficient.
    const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
    const double f221 = 1.5 * sini2;
    const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
    const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
    const double f441 = 35.0 * sini2 * f220;
    const double f442 = 39.3750 * sini2 * sini2;
    const double f522 = 9.84375 * sinim *
                        (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
    const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                 6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
    const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
    const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));

    const double xno2 = nm * nm;
    const double ainv2 = aonv * aonv;
    // temp1 gains one factor of aonv at each stage: squared for the d22 terms, then cubed for d32,
    // fourth power for d44 and fifth for d52 and d54. The statements therefore depend on their
    // order.
    double temp1 = 3.0 * xno2 * ainv2;
    double temp = temp1 * root22;
    ds.d2201 = temp * f220 * g201;
    ds.d2211 = temp * f221 * g211;
    temp1 = temp1 * aonv;
    temp = temp1 * root32;
    ds.d3210 = temp * f321 * g310;
    ds.d3222 = temp * f322 * g322;
    temp1 = temp1 * aonv;
    // The factor 2 belongs to the terms whose angle contains twice the resonant longitude: d4410
    // and d4422 here, d5421 and d5433 below.
    temp = 2.0 * temp1 * root44;
    ds.d4410 = temp * f441 * g410;
    ds.d4422 = temp * f442 * g422;
    temp1 = temp1 * aonv;
    temp = temp1 * root52;
    ds.d5220 = temp * f522 * g520;
    ds.d5232 = temp * f523 * g532;
    temp = 2.0 * temp1 * root54;
    ds.d5421 = temp * f542 * g521;
    ds.d5433 = temp * f543 * g533;

    const double theta = ds.gsto;
    // The resonant longitude at epoch is M + 2 node - 2 theta. apply_deep_space_secular inverts
    // this same combination to recover the mean anomaly.
    ds.xlamo = std::fmod(in.mo + in.nodeo + in.nodeo - theta - theta, two_pi);
    // Rate of that longitude without the mean motion. no_unkozai is taken out because the
    // integrator adds its own evolving mean motion, xni, back in.
    ds.xfact = in.mdot + ds.dmdt + 2.0 * (in.nodedot + ds.dnodt - rptim) - in.no_unkozai;
}

// Fills del1 to del3, xlamo and xfact for orbits near 24 hours. Like the half-day version, it
// needs gsto and the secular rates to be in ds already.
void init_synchronous_resonance(DeepSpaceTerms& ds, const DeepSpaceInput& in, double sinim, double cosim, double emsq,
                                double aonv, double nm) {
    // The three g factors are 1 for a circular orbit.
    const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
    const double g310 = 1.0 + 2.0 * emsq;
    const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
    // For an equatorial prograde orbit f220 is 3, f311 is -1.5 and f330 is 1.875 * 8 = 15.
    const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
    const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
    double f330 = 1.0 + cosim;
    f330 = 1.875 * f330 * f330 * f330;
    // The local del1 is the common factor of all three coefficients and differs from ds.del1,
    // which also holds the f311, g310 and q31 factors.
    const double del1 = 3.0 * nm * nm * aonv * aonv;
    ds.del2 = 2.0 * del1 * f220 * g200 * q22;
    ds.del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
    ds.del1 = del1 * f311 * g310 * q31 * aonv;

    const double theta = ds.gsto;
    const double xpidot = in.argpdot + in.nodedot;
    ds.xlamo = std::fmod(in.mo + in.nodeo + in.argpo - theta, two_pi);
    // The longitude here counts the argument of perigee once and the node once, so both of their
    // rates enter, including the lunar-solar parts domdt and dnodt.
    ds.xfact = in.mdot + xpidot - rptim + ds.dmdt + ds.domdt + ds.dnodt - in.no_unkozai;
}

}  // namespace

}  // namespace ambrelis::sgp4::detail

namespace ambrelis::sgp4 {

// Evaluates a cubic in Julian centuries from JD 2451545.0 and reduces it to one turn. At that date
// tut1 is 0, so 67310.54841 s / 240 gives 280.46 degrees, or 4.895 rad.
double greenwich_sidereal_time_rad(double jd_ut1) {
    const double tut1 = (jd_ut1 - 2451545.0) / 36525.0;
    // Seconds of time; 876600 h = 36525 days of 24 h.
    double seconds = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
                     (876600.0 * 3600.0 + 8640184.812866) * tut1 + 67310.54841;
    double theta = std::fmod(seconds * (detail::pi / 180.0) / 240.0, detail::two_pi);  // 240 s of time per degree
    // fmod keeps the sign of its first argument, so a negative polynomial value, as for earlier
    // dates, needs one turn added.
    if (theta < 0.0) theta += detail::two_pi;
    return theta;
}

}  // namespace ambrelis::sgp4

namespace ambrelis::sgp4::detail {

// Builds the record in dependency order: satellite geometry, directions of Sun and Moon,
// coefficients, secular rates, and resonance last because it reads the rates. The mean motion must
// be nonzero and the eccentricity below 1. Fields of a resonance that does not apply stay 0 from
// the value initialisation.
DeepSpaceTerms init_deep_space(const DeepSpaceInput& in) {
    DeepSpaceTerms ds{};
    ds.gsto = in.gsto;
    ds.inclo = in.inclo;

    OrbitGeometry o{};
    o.sinim = std::sin(in.inclo);
    o.cosim = std::cos(in.inclo);
    o.sinomm = std::sin(in.argpo);
    o.cosomm = std::cos(in.argpo);
    o.em = in.ecco;
    o.emsq = in.ecco * in.ecco;
    o.betasq = 1.0 - o.emsq;
    o.rtemsq = std::sqrt(o.betasq);
    o.xnoi = 1.0 / in.no_unkozai;
    ds.sinio = o.sinim;
    ds.cosio = o.cosim;
    const double snodm = std::sin(in.nodeo);
    const double cnodm = std::cos(in.nodeo);

    // The Moon's orbit at epoch: node, inclination to the equator and longitude of perigee.
    const double day = in.days_since_1950 + 18261.5;  // days from 1900 January 0.5
    // The Moon's node on the ecliptic moves backwards, one turn in 2 pi / 9.2422029e-4, about 6798
    // days.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, two_pi);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    // The cosine stays between 0.878 and 0.950, so zsinil is at least about 0.31 and the divisions
    // by it below cannot meet zero.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    // The positive root is the right one because zsinhl stays below 0.3 in size: the lunar node on
    // the equator never strays far from the equinox.
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // zx changes meaning here, from a component to an angle. atan2 keeps the quadrant, and the
    // next line turns the angle into the Moon's argument of perigee measured from its node on the
    // equator.
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    // Initialisers follow the field order cosg, sing, cosi, sini, cosh, sinh, cc; all are double,
    // so a swap would compile unnoticed. The Sun's node is the origin of right ascension, so the
    // satellite's node is used as it stands.
    const BodyDirection sun_direction{zcosgs, zsings, zcosis, zsinis, cnodm, snodm, c1ss};
    // The last two angles are the cosine and sine of the satellite's node minus the Moon's, by the
    // angle-difference formulas.
    const BodyDirection moon_direction{
        zcosgl, zsingl, zcosil, zsinil, zcoshl * cnodm + zsinhl * snodm, snodm * zcoshl - cnodm * zsinhl, c1l};
    const BodyCoefficients sun = body_coefficients(sun_direction, o);
    const BodyCoefficients moon = body_coefficients(moon_direction, o);

    // Mean longitude minus the longitude of perigee gives the Moon's mean anomaly, the starting
    // phase for body_offsets.
    ds.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, two_pi);
    ds.zmos = std::fmod(6.2565837 + 0.017201977 * day, two_pi);
    ds.sun = body_periodics(sun, zes, o.emsq);
    ds.moon = body_periodics(moon, zel, o.emsq);

    // Secular rates; the node terms vanish for near-equatorial orbits.
    const bool near_equatorial = in.inclo < near_equatorial_rad || in.inclo > pi - near_equatorial_rad;
    const BodyRates sun_rates = body_rates(sun, zns, o.emsq);
    const BodyRates moon_rates = body_rates(moon, znl, o.emsq);
    double shs = near_equatorial ? 0.0 : sun_rates.h;
    const double shll = near_equatorial ? 0.0 : moon_rates.h;
    // For an inclination of exactly zero shs is already 0, and dividing would give 0 / 0 and
    // spread NaN into the node and perigee rates.
    if (o.sinim != 0.0) shs = shs / o.sinim;
    // Removes the node's share from the perigee rate, using shs after its division. The Moon's
    // share is removed in the same way in the guarded block below.
    const double sgs = sun_rates.gh - o.cosim * shs;
    ds.dedt = sun_rates.e + moon_rates.e;
    ds.didt = sun_rates.i + moon_rates.i;
    ds.dmdt = sun_rates.l + moon_rates.l;
    ds.domdt = sgs + moon_rates.gh;
    ds.dnodt = shs;
    if (o.sinim != 0.0) {
        ds.domdt = ds.domdt - o.cosim / o.sinim * shll;
        ds.dnodt = ds.dnodt + shll / o.sinim;
    }

    // Geopotential resonance: periods near 24 hours, or near 12 hours with a high eccentricity.
    const double nm = in.no_unkozai;
    ds.resonance = Resonance::none;
    // The bounds correspond to periods of 1200 to 1800 minutes here and about 680 to 761 minutes
    // on the next line. The ranges do not overlap, so the second test cannot replace a synchronous
    // result.
    if (nm < 0.0052359877 && nm > 0.0034906585) ds.resonance = Resonance::synchronous;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && in.ecco >= 0.5) ds.resonance = Resonance::half_day;
    if (ds.resonance != Resonance::none) {
        // Kepler's third law gives the inverse semi-major axis as (n / xke)^(2/3).
        const double aonv = std::pow(nm / in.xke, x2o3);
        if (ds.resonance == Resonance::half_day) {
            init_half_day_resonance(ds, in, o.sinim, o.cosim, aonv, nm);
        } else {
            init_synchronous_resonance(ds, in, o.sinim, o.cosim, o.emsq, aonv, nm);
        }
    }
    return ds;
}

template <class Arithmetic>
void apply_deep_space_secular(const DeepSpaceTerms& ds, double t, double argpo, double argpdot, double no_unkozai,
                              MeanElements& m) {
    // Linear drift since epoch. The node and perigee must be updated before the resonance part,
    // which subtracts them from the longitude. Without resonance the function ends after these
    // five lines and m.nm is left as it came.
    m.em = m.em + ds.dedt * t;
    m.inclm = m.inclm + ds.didt * t;
    m.argpm = m.argpm + ds.domdt * t;
    m.nodem = m.nodem + ds.dnodt * t;
    m.mm = m.mm + ds.dmdt * t;
    // An infinite or NaN time would never finish the integration; the elements are already not
    // finite then, and the eccentricity check refuses them.
    if (ds.resonance == Resonance::none || !std::isfinite(t)) return;

    // Integrate the resonant mean longitude and mean motion from epoch in fixed steps toward t,
    // then finish with a Taylor step. Always starting from epoch keeps propagate free of state;
    // the steps are the same ones a resumed integration would take.
    const double theta = Arithmetic::reduce(ds.gsto + t * rptim);
    // The step carries the sign of t, so times before epoch are integrated backwards.
    const double delt = t > 0.0 ? integrator_step_min : -integrator_step_min;
    double atime = 0.0;
    double xli = ds.xlamo;
    double xni = no_unkozai;
    double xndt = 0.0;
    double xnddt = 0.0;
    double xldot = 0.0;
    double ft = 0.0;
    // Derivatives are computed before the exit test, so the last pass leaves them valid at atime
    // for the closing Taylor step. For t = 1500, atime goes 0, 720, 1440 and ft is 60; for t =
    // -800 it stops at -720 with ft = -80. The number of passes grows with the distance from
    // epoch.
    for (;;) {
        if (ds.resonance == Resonance::synchronous) {
            xndt = ds.del1 * std::sin(xli - fasx2) + ds.del2 * std::sin(2.0 * (xli - fasx4)) +
                   ds.del3 * std::sin(3.0 * (xli - fasx6));
            xldot = xni + ds.xfact;
            xnddt = ds.del1 * std::cos(xli - fasx2) + 2.0 * ds.del2 * std::cos(2.0 * (xli - fasx4)) +
                    3.0 * ds.del3 * std::cos(3.0 * (xli - fasx6));
            // Chain rule: the sum above is the derivative with respect to the longitude, hence its
            // factors 2 and 3, and xldot turns it into a derivative in time.
            xnddt = xnddt * xldot;
        } else {
            // The perigee is taken at the integrator's own time, not at t, and moves only at the
            // near-earth rate argpdot.
            const double xomi = argpo + argpdot * atime;
            const double x2omi = xomi + xomi;
            const double x2li = xli + xli;
            xndt = ds.d2201 * std::sin(x2omi + xli - g22) + ds.d2211 * std::sin(xli - g22) +
                   ds.d3210 * std::sin(xomi + xli - g32) + ds.d3222 * std::sin(-xomi + xli - g32) +
                   ds.d4410 * std::sin(x2omi + x2li - g44) + ds.d4422 * std::sin(x2li - g44) +
                   ds.d5220 * std::sin(xomi + xli - g52) + ds.d5232 * std::sin(-xomi + xli - g52) +
                   ds.d5421 * std::sin(xomi + x2li - g54) + ds.d5433 * std::sin(-xomi + x2li - g54);
            xldot = xni + ds.xfact;
            xnddt = ds.d2201 * std::cos(x2omi + xli - g22) + ds.d2211 * std::cos(xli - g22) +
                    ds.d3210 * std::cos(xomi + xli - g32) + ds.d3222 * std::cos(-xomi + xli - g32) +
                    ds.d5220 * std::cos(xomi + xli - g52) + ds.d5232 * std::cos(-xomi + xli - g52) +
                    2.0 * (ds.d4410 * std::cos(x2omi + x2li - g44) + ds.d4422 * std::cos(x2li - g44) +
                           ds.d5421 * std::cos(xomi + x2li - g54) + ds.d5433 * std::cos(-xomi + x2li - g54));
            xnddt = xnddt * xldot;
        }
        // Not-less-than comparison written so that a NaN time ends the loop.
        if (!(std::fabs(t - atime) >= integrator_step_min)) {
            ft = t - atime;
            break;
        }
        // Both updates use derivatives taken at the old atime; they are refreshed only at the top
        // of the next pass.
        xli = xli + xldot * delt + xndt * integrator_half_step_sq;
        xni = xni + xndt * delt + xnddt * integrator_half_step_sq;
        atime = atime + delt;
    }

    const double nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
    if (ds.resonance == Resonance::synchronous) {
        // Solves the definition of xlamo for the mean anomaly at time t, with theta now the
        // sidereal angle at t. This replaces the linearly drifted m.mm instead of adding to it.
        m.mm = xl - m.nodem - m.argpm + theta;
    } else {
        m.mm = xl - 2.0 * m.nodem + 2.0 * theta;
    }
    const double dndt = nm - no_unkozai;
    // Subtracting and adding no_unkozai can change the last bit compared with assigning nm
    // directly, so simplifying it may alter results.
    m.nm = no_unkozai + dndt;
}

template <class Arithmetic>
void apply_lunar_solar_periodics(const DeepSpaceTerms& ds, double t, PerturbedElements& p) {
    // Each body is evaluated with its own phase, rate and eccentricity; zmos belongs with zns and
    // zes, zmol with znl and zel.
    const BodyOffsets s = body_offsets<Arithmetic>(ds.sun, ds.zmos, zns, zes, t);
    const BodyOffsets l = body_offsets<Arithmetic>(ds.moon, ds.zmol, znl, zel, t);
    const double pe = s.e + l.e;
    const double pinc = s.i + l.i;
    const double pl = s.l + l.l;
    double pgh = s.gh + l.gh;
    double ph = s.h + l.h;

    p.inclp = p.inclp + pinc;
    p.ep = p.ep + pe;
    // Sine and cosine of the inclination, which has moved from the epoch's by the usually small step.
    const SinCos inclp_sc = Arithmetic::after_step(SinCos{ds.sinio, ds.cosio}, p.inclp - ds.inclo, p.inclp);
    const double sinip = inclp_sc.sin;
    const double cosip = inclp_sc.cos;
    p.sinip = sinip;
    p.cosip = cosip;

    // The limit is 0.2 rad, about 11.5 degrees, and is tested on the inclination after its offset.
    // Above it, ph is divided by the sine first, because the perigee correction needs the true
    // node offset.
    if (p.inclp >= 0.2) {
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        p.argpp = p.argpp + pgh;
        p.nodep = p.nodep + ph;
        p.mp = p.mp + pl;
        return;
    }

    // Low inclination: apply the node and inclination offsets through the direction of the
    // orbit normal (Lyddane), which stays well defined as the inclination goes to zero.
    const double sinop = std::sin(p.nodep);
    const double cosop = std::cos(p.nodep);
    // alfdp and betdp are sin(i) sin(node) and sin(i) cos(node). ph still contains the factor
    // sin(i), so dalf and dbet are their first-order changes with no division by a small sine.
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp = alfdp + dalf;
    betdp = betdp + dbet;
    // The reduction must come before xls and dls, which multiply the node by other factors and so
    // depend on which turn it is on.
    p.nodep = Arithmetic::reduce(p.nodep);
    // xls is the sum M + perigee + cos(i) * node. It is carried through the offset as a whole
    // because its parts are poorly determined separately at low inclination.
    double xls = p.mp + p.argpp + cosip * p.nodep;
    const double dls = pl + pgh - pinc * p.nodep * sinip;
    xls = xls + dls;
    const double xnoh = p.nodep;
    p.nodep = std::atan2(alfdp, betdp);
    // Keep the node on the same turn as before the offset.
    if (std::fabs(xnoh - p.nodep) > pi) {
        if (p.nodep < xnoh) {
            p.nodep = p.nodep + two_pi;
        } else {
            p.nodep = p.nodep - two_pi;
        }
    }
    p.mp = p.mp + pl;
    // The perigee takes what remains of xls, so the mean anomaly and the node must both have their
    // final values by now.
    p.argpp = xls - p.mp - cosip * p.nodep;
}

// The template bodies are visible only in this source file, so callers can link only against the
// versions instantiated here. A further arithmetic type would need its own line for each of the
// two functions.
template void apply_deep_space_secular<PlainArithmetic>(const DeepSpaceTerms&, double, double, double, double,
                                                        MeanElements&);
template void apply_deep_space_secular<ShortcutArithmetic>(const DeepSpaceTerms&, double, double, double, double,
                                                           MeanElements&);
template void apply_lunar_solar_periodics<PlainArithmetic>(const DeepSpaceTerms&, double, PerturbedElements&);
template void apply_lunar_solar_periodics<ShortcutArithmetic>(const DeepSpaceTerms&, double, PerturbedElements&);

}  // namespace ambrelis::sgp4::detail
