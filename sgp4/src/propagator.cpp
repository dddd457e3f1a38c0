// SGP4 / SDP4 after Spacetrack Report #3 (Hoots and Roehrich 1980) with the corrections of
// "Revisiting Spacetrack Report #3" (Vallado, Crawford, Hujsak and Kelso 2006), "improved" mode:
// sidereal time by the IAU 1982 expression and no compatibility adjustments of the node.

#include "ambrelis/sgp4/propagator.hpp"

#include <cmath>
#include <numbers>

#include "arithmetic.hpp"
#include "deep_space.hpp"
#include "short_period.hpp"

namespace ambrelis::sgp4 {
namespace {

constexpr double pi = std::numbers::pi;
using detail::SinCos;
using detail::two_pi;
constexpr double x2o3 = detail::two_thirds;
constexpr double deg_to_rad = pi / 180.0;
constexpr double rev_per_day_to_rad_per_min = 1440.0 / (2.0 * pi);  // divide by this
constexpr double tiny_one_plus_cos = 1.5e-12;                       // stands in for 1 + cos(i) at i = 180 degrees
constexpr double deep_space_period_min = 225.0;

GravityModel make_gravity(const EarthModelConstants& earth) {
    const double r = earth.radius_km;
    const double xke = 60.0 / std::sqrt(r * r * r / earth.mu_km3_s2);
    return GravityModel{r, earth.mu_km3_s2, xke, earth.j2, earth.j3, earth.j4};
}

// Long-period coefficient of the mean longitude, with the singular 1 + cos(i) replaced near i = 180 degrees.
double long_period_xlcof(double j3_over_j2, double sini, double cosi) {
    const double one_plus_cos = std::fabs(cosi + 1.0) > tiny_one_plus_cos ? 1.0 + cosi : tiny_one_plus_cos;
    return -0.25 * j3_over_j2 * sini * (3.0 + 5.0 * cosi) / one_plus_cos;
}

}  // namespace

GravityModel GravityModel::wgs72() { return make_gravity(wgs72_constants); }

GravityModel GravityModel::wgs84() { return make_gravity(wgs84_constants); }

const char* Error::message() const {
    switch (code) {
        case ErrorCode::mean_eccentricity:
            return "mean eccentricity is out of range (must be at least -0.001 and below 1)";
        case ErrorCode::mean_motion: return "mean motion is not above zero";
        case ErrorCode::perturbed_eccentricity:
            return "eccentricity with the lunar-solar periodics is out of range (must be within 0 to 1)";
        case ErrorCode::semi_latus_rectum: return "semi-latus rectum is below zero";
        case ErrorCode::decayed: return "orbit has decayed (the satellite is below the earth's surface)";
    }
    return "unknown propagation error";
}

std::variant<Propagator, Error> Propagator::init(const ElementSet& elements, const GravityModel& gravity) {
    Propagator p;
    p.radius_km_ = gravity.radius_km;
    p.xke_ = gravity.xke;
    p.j2_ = gravity.j2;
    p.j3_over_j2_ = gravity.j3 / gravity.j2;
    p.km_s_per_er_min_ = gravity.radius_km * gravity.xke / 60.0;
    const double j2 = gravity.j2;
    const double j4 = gravity.j4;
    const double xke = gravity.xke;
    const double radius = gravity.radius_km;

    const double no_kozai = elements.mean_motion_rev_per_day / rev_per_day_to_rad_per_min;
    if (!(no_kozai > 0.0)) return Error{ErrorCode::mean_motion};
    const double ecco = elements.eccentricity;
    const double inclo = elements.inclination_deg * deg_to_rad;
    const double nodeo = elements.raan_deg * deg_to_rad;
    const double argpo = elements.arg_perigee_deg * deg_to_rad;
    const double mo = elements.mean_anomaly_deg * deg_to_rad;
    const double bstar = elements.bstar;
    p.ecco_ = ecco;
    p.inclo_ = inclo;
    p.nodeo_ = nodeo;
    p.argpo_ = argpo;
    p.mo_ = mo;

    // Recover the original mean motion and semi-major axis from the Kozai mean motion.
    const double eccsq = ecco * ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(inclo);
    const double cosio2 = cosio * cosio;
    const double ak = std::pow(xke / no_kozai, x2o3);
    const double d1 = 0.75 * j2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    const double no_unkozai = no_kozai / (1.0 + del);
    const double ao = std::pow(xke / no_unkozai, x2o3);
    p.ao_ = ao;
    const double sinio = std::sin(inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    const double con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - ecco);
    p.no_unkozai_ = no_unkozai;
    p.sinio_ = sinio;
    p.cosio_ = cosio;
    p.con41_ = con41;

    // Atmospheric density: s and (q0 - s)^4, lowered for perigees below 156 km.
    const double ss = 78.0 / radius + 1.0;
    const double qzms2ttemp = (120.0 - 78.0) / radius;
    const double qzms2t = qzms2ttemp * qzms2ttemp * qzms2ttemp * qzms2ttemp;
    p.simple_drag_ = rp < 220.0 / radius + 1.0;
    double sfour = ss;
    double qzms24 = qzms2t;
    const double perigee_km = (rp - 1.0) * radius;
    if (perigee_km < 156.0) {
        sfour = perigee_km - 78.0;
        if (perigee_km < 98.0) sfour = 20.0;
        const double qzms24temp = (120.0 - sfour) / radius;
        qzms24 = qzms24temp * qzms24temp * qzms24temp * qzms24temp;
        sfour = sfour / radius + 1.0;
    }

    const double pinvsq = 1.0 / posq;
    const double tsi = 1.0 / (ao - sfour);
    const double eta = ao * ecco * tsi;
    const double etasq = eta * eta;
    const double eeta = ecco * eta;
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4.0);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * no_unkozai *
                       (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * j2 * tsi / psisq * con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    const double cc1 = bstar * cc2;
    double cc3 = 0.0;
    if (ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * p.j3_over_j2_ * no_unkozai * sinio / ecco;
    const double x1mth2 = 1.0 - cosio2;
    const double cc4 = 2.0 * no_unkozai * coef1 * ao * omeosq *
                       (eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
                        j2 * tsi / (ao * psisq) *
                            (-3.0 * con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                             0.75 * x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * argpo)));
    const double cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    p.x1mth2_ = x1mth2;
    p.cc1_ = cc1;
    p.bstar_cc4_ = bstar * cc4;
    p.bstar_cc5_ = bstar * cc5;
    p.eta_ = eta;

    // Secular rates of the mean anomaly, argument of perigee and node.
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 1.5 * j2 * pinvsq * no_unkozai;
    const double temp2 = 0.5 * temp1 * j2 * pinvsq;
    const double temp3 = -0.46875 * j4 * pinvsq * pinvsq * no_unkozai;
    p.mdot_ =
        no_unkozai + 0.5 * temp1 * rteosq * con41 + 0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    p.argpdot_ = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                 temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    const double xhdot1 = -temp1 * cosio;
    p.nodedot_ = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    p.omgcof_ = bstar * cc3 * std::cos(argpo);
    if (ecco > 1.0e-4) p.xmcof_ = -x2o3 * coef * bstar / eeta;
    p.nodecf_ = 3.5 * omeosq * xhdot1 * cc1;
    p.t2cof_ = 1.5 * cc1;
    p.xlcof_ = long_period_xlcof(p.j3_over_j2_, sinio, cosio);
    p.aycof_ = -0.5 * p.j3_over_j2_ * sinio;
    const double delmotemp = 1.0 + eta * std::cos(mo);
    p.delmo_ = delmotemp * delmotemp * delmotemp;
    p.sinmao_ = std::sin(mo);
    p.x7thm1_ = 7.0 * cosio2 - 1.0;

    if (two_pi / no_unkozai >= deep_space_period_min) {
        p.simple_drag_ = true;
        detail::DeepSpaceInput in{};
        // The epoch as one Julian date (whole day plus fraction summed), as the published reference
        // run forms it; very eccentric high orbits (WIND, 23333) are sensitive to it at the 1e-6 km level.
        const double epoch_jd = elements.epoch_jd_whole() + elements.epoch_jd_fraction();
        in.days_since_1950 = epoch_jd - 2433281.5;
        in.gsto = greenwich_sidereal_time_rad(in.days_since_1950 + 2433281.5);
        in.xke = xke;
        in.ecco = ecco;
        in.inclo = inclo;
        in.nodeo = nodeo;
        in.argpo = argpo;
        in.mo = mo;
        in.no_unkozai = no_unkozai;
        in.mdot = p.mdot_;
        in.argpdot = p.argpdot_;
        in.nodedot = p.nodedot_;
        p.deep_ = std::make_shared<const detail::DeepSpaceTerms>(detail::init_deep_space(in));
    }

    if (!p.simple_drag_) {
        const double cc1sq = cc1 * cc1;
        p.d2_ = 4.0 * ao * tsi * cc1sq;
        const double temp = p.d2_ * tsi * cc1 / 3.0;
        p.d3_ = (17.0 * ao + sfour) * temp;
        p.d4_ = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * cc1;
        p.t3cof_ = p.d2_ + 2.0 * cc1sq;
        p.t4cof_ = 0.25 * (3.0 * p.d3_ + cc1 * (12.0 * p.d2_ + 10.0 * cc1sq));
        p.t5cof_ =
            0.2 * (3.0 * p.d4_ + 12.0 * cc1 * p.d3_ + 6.0 * p.d2_ * p.d2_ + 15.0 * cc1sq * (2.0 * p.d2_ + cc1sq));
    }

    // Refuse what the model refuses at the epoch itself.
    const auto at_epoch = p.propagate(0.0);
    if (const auto* error = std::get_if<Error>(&at_epoch)) return *error;
    return p;
}

// Inlined into propagate and propagate_reference, so that the fast path pays no extra call.
template <class Arithmetic>
[[gnu::always_inline]] inline std::variant<StateVector, Error> Propagator::propagate_with(double t) const {
    // Secular gravity and atmospheric drag.
    const double xmdf = mo_ + mdot_ * t;
    const double argpdf = argpo_ + argpdot_ * t;
    const double nodedf = nodeo_ + nodedot_ * t;
    const double t2 = t * t;
    detail::MeanElements m{ecco_, inclo_, argpdf, nodedf + nodecf_ * t2, xmdf, no_unkozai_};
    double tempa = 1.0 - cc1_ * t;
    double tempe = bstar_cc4_ * t;
    double templ = t2cof_ * t2;
    if (!simple_drag_) {
        const double delomg = omgcof_ * t;
        const SinCos xmdf_sc = Arithmetic::sin_cos(xmdf);  // the published model takes only the cosine
        const double delmtemp = 1.0 + eta_ * xmdf_sc.cos;
        const double delm = xmcof_ * (delmtemp * delmtemp * delmtemp - delmo_);
        const double temp = delomg + delm;
        m.mm = xmdf + temp;
        m.argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2_ * t2 - d3_ * t3 - d4_ * t4;
        // sin(mm), where mm is the secular mean anomaly xmdf turned by the drag step temp.
        tempe = tempe + bstar_cc5_ * (Arithmetic::after_step(xmdf_sc, temp, m.mm).sin - sinmao_);
        templ = templ + t3cof_ * t3 + t4 * (t4cof_ + t * t5cof_);
    }
    if (deep_) detail::apply_deep_space_secular<Arithmetic>(*deep_, t, argpo_, argpdot_, no_unkozai_, m);

    if (m.nm <= 0.0) return Error{ErrorCode::mean_motion};
    // Semi-major axis from the mean motion, (xke / n)^(2/3), then n = xke / a^1.5.
    const double am = Arithmetic::semi_major_axis(xke_, m.nm, no_unkozai_, ao_) * tempa * tempa;
    const double sqrt_am = std::sqrt(am);
    const double nm = Arithmetic::mean_motion(xke_, am, sqrt_am);
    double em = m.em - tempe;
    // Written as a negated range test so that a NaN eccentricity is refused too.
    if (!(em < 1.0 && em >= -0.001)) return Error{ErrorCode::mean_eccentricity};
    if (em < 1.0e-6) em = 1.0e-6;
    double mm = m.mm + no_unkozai_ * templ;
    double xlm = mm + m.argpm + m.nodem;
    const double nodem = Arithmetic::reduce(m.nodem);
    const double argpm = Arithmetic::reduce(m.argpm);
    xlm = Arithmetic::reduce(xlm);
    mm = Arithmetic::reduce(xlm - argpm - nodem);

    // Lunar-solar periodics (deep space); the short-period coefficients follow the perturbed inclination.
    detail::PerturbedElements pe{em, m.inclm, nodem, argpm, mm, sinio_, cosio_};
    double aycof = aycof_;
    double xlcof = xlcof_;
    double con41 = con41_;
    double x1mth2 = x1mth2_;
    double x7thm1 = x7thm1_;
    if (deep_) {
        detail::apply_lunar_solar_periodics<Arithmetic>(*deep_, t, pe);
        if (pe.inclp < 0.0) {
            pe.inclp = -pe.inclp;
            pe.sinip = -pe.sinip;
            pe.nodep = pe.nodep + pi;
            pe.argpp = pe.argpp - pi;
        }
        if (!(pe.ep >= 0.0 && pe.ep <= 1.0)) return Error{ErrorCode::perturbed_eccentricity};
        aycof = -0.5 * j3_over_j2_ * pe.sinip;
        xlcof = long_period_xlcof(j3_over_j2_, pe.sinip, pe.cosip);
        const double cosisq = pe.cosip * pe.cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }

    // Long-period periodics.
    const double ep = pe.ep;
    const SinCos argpp_sc = Arithmetic::sin_cos(pe.argpp);
    const double axnl = ep * argpp_sc.cos;
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * argpp_sc.sin + temp * aycof;
    const double xl = pe.mp + pe.argpp + pe.nodep + temp * xlcof * axnl;

    // Kepler's equation in the eccentricity-vector form, at most ten Newton steps each bounded to 0.95.
    // Each step needs the sine and cosine of the estimate; the solution keeps those of the estimate
    // before the last step.
    const double u = Arithmetic::reduce(xl - pe.nodep);
    double eo1 = u;
    SinCos eo1_sc = Arithmetic::sin_cos(eo1);
    for (int iteration = 1;; ++iteration) {
        double tem5 = 1.0 - eo1_sc.cos * axnl - eo1_sc.sin * aynl;
        tem5 = (u - aynl * eo1_sc.cos + axnl * eo1_sc.sin - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
        // Written as a negated test so that a NaN step ends the iteration too.
        if (!(std::fabs(tem5) >= 1.0e-12) || iteration == 10) break;
        eo1_sc = Arithmetic::after_step(eo1_sc, tem5, eo1);
    }

    // Short-period terms, orientation and state.
    const detail::ShortPeriodInput<double> in{am,       sqrt_am,  nm,       axnl,   aynl,   pe.nodep, pe.inclp, pe.sinip,
                                              pe.cosip, con41,    x1mth2,   x7thm1, j2_,    xke_};
    const auto sp = detail::short_period_terms(in, eo1_sc, [](double x) { return std::sqrt(x); });
    if (sp.pl < 0.0) return Error{ErrorCode::semi_latus_rectum};
    if (sp.mrt < 1.0) return Error{ErrorCode::decayed};
    const SinCos su_sc = Arithmetic::after_step_from_direction(sp.sinu, sp.cosu, sp.dsu);
    const SinCos inc_sc = Arithmetic::after_step(SinCos{pe.sinip, pe.cosip}, sp.dinc, sp.xinc);
    const SinCos node_sc = Arithmetic::sin_cos(sp.xnode);
    const auto state = detail::state_from(sp, su_sc, node_sc, inc_sc, radius_km_, km_s_per_er_min_);
    return StateVector{{state.x, state.y, state.z}, {state.vx, state.vy, state.vz}};
}

std::variant<StateVector, Error> Propagator::propagate(double t) const {
    return propagate_with<detail::ShortcutArithmetic>(t);
}

std::variant<StateVector, Error> Propagator::propagate_reference(double t) const {
    return propagate_with<detail::PlainArithmetic>(t);
}

}  // namespace ambrelis::sgp4
