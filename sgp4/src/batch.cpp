// Propagator::propagate_many: near-earth sets four at a time.
//
// The equations are those of Propagator::propagate (propagator.cpp with ShortcutArithmetic, near-earth
// branch), written over vectors of four doubles (GCC's vector extensions), one set in each lane. Every
// lane goes through the same multiplications, additions, divisions and square roots, in the same
// order, as the scalar path, and the build never fuses them (-ffp-contract=off), so each lane's state
// is the scalar state bit for bit. Where the scalar path branches, both sides are computed and each
// lane keeps its own; where it returns an error, the lane records the first error and goes on with
// meaningless numbers that are dropped at the end.
//
// The sines and cosines of whole angles (the mean anomaly, the argument of perigee, the first guess of
// Kepler's equation, the node) are sin_cos.hpp's, which the scalar path uses too; atan2, the fmod of
// huge arguments and the sines of angles beyond sin_cos_direct_limit_rad are the C library's, called
// lane by lane. Everything else runs in the vector registers: on x86-64 through AVX2 when the
// processor has it (chosen at run time; the build itself assumes only SSE2, where each vector is two
// registers), on arm64 through NEON (two registers per vector).

#include <cmath>
#include <cstdint>

#include "ambrelis/sgp4/propagator.hpp"
#include "angle.hpp"
#include "batch.hpp"
#include "short_period.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace ambrelis::sgp4 {
namespace detail {
namespace {

constexpr std::size_t lanes = 4;
constexpr std::size_t prefetch_distance = 2 * lanes;

typedef double Vd __attribute__((vector_size(32)));
typedef std::int64_t Vm __attribute__((vector_size(32)));  // lane masks (all bits set or clear), error codes
typedef std::int32_t Vi __attribute__((vector_size(16)));

using VSinCos = BasicSinCos<Vd>;

[[gnu::always_inline]] inline Vd splat(double x) { return Vd{x, x, x, x}; }

[[gnu::always_inline]] inline Vd select(Vm mask, Vd a, Vd b) { return mask ? a : b; }

[[gnu::always_inline]] inline bool any(Vm mask) { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }

constexpr std::int64_t sign_bit = INT64_MIN;

[[gnu::always_inline]] inline Vd fabs(Vd x) {
    return reinterpret_cast<Vd>(reinterpret_cast<Vm>(x) & ~sign_bit);
}

// The magnitude of r with the sign of x, as std::copysign.
[[gnu::always_inline]] inline Vd copysign(Vd r, Vd x) {
    return reinterpret_cast<Vd>((reinterpret_cast<Vm>(r) & ~sign_bit) | (reinterpret_cast<Vm>(x) & sign_bit));
}

// Correctly rounded, as std::sqrt: the same bits in every form.
[[gnu::always_inline]] inline Vd sqrt(Vd x) {
#if defined(__x86_64__)
    const __m128d lo = _mm_sqrt_pd(__m128d{x[0], x[1]});
    const __m128d hi = _mm_sqrt_pd(__m128d{x[2], x[3]});
    return Vd{lo[0], lo[1], hi[0], hi[1]};
#elif defined(__aarch64__)
    const float64x2_t lo = vsqrtq_f64(float64x2_t{x[0], x[1]});
    const float64x2_t hi = vsqrtq_f64(float64x2_t{x[2], x[3]});
    return Vd{lo[0], lo[1], hi[0], hi[1]};
#else
    return Vd{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

struct VectorSqrt {
    [[gnu::always_inline]] Vd operator()(Vd x) const { return sqrt(x); }
};

[[gnu::always_inline]] inline VSinCos select(Vm mask, const VSinCos& a, const VSinCos& b) {
    return VSinCos{select(mask, a.sin, b.sin), select(mask, a.cos, b.cos)};
}

// detail::sin_cos lane by lane: sin_cos_direct in the vector registers, the library's sine and cosine
// in the lanes beyond its limit (and those holding an infinity or NaN).
[[gnu::always_inline]] inline VSinCos sin_cos(Vd x) {
    const Vm direct = fabs(x) < sin_cos_direct_limit_rad;
    VSinCos result = sin_cos_direct(select(direct, x, Vd{}));
    if (any(~direct)) {
        for (std::size_t i = 0; i < lanes; ++i) {
            if (direct[i] != 0) continue;
            result.sin[i] = std::sin(x[i]);
            result.cos[i] = std::cos(x[i]);
        }
    }
    return result;
}

constexpr Vm every_lane = {-1, -1, -1, -1};

// fmod_two_pi (angle.hpp) lane by lane, with its whole turns truncated through 32-bit integers
// (exact below the 1e7 turns beyond which the library's fmod takes over, as in fmod_two_pi).
[[gnu::always_inline]] inline Vd reduce(Vd x) {
    const Vd turns = x * (1.0 / two_pi);
    const Vm usual = fabs(turns) < 1.0e7;
    const Vd n = __builtin_convertvector(__builtin_convertvector(select(usual, turns, Vd{}), Vi), Vd);
    Vd r = (x - n * two_pi_hi) - n * two_pi_lo;
    const Vm nonnegative = x >= 0.0;
    const Vm add_turn = nonnegative ? (r < 0.0) : (r <= -two_pi);
    const Vm subtract_turn = nonnegative ? (r >= two_pi) : (r > 0.0);
    r = select(add_turn, r + two_pi, select(subtract_turn, r - two_pi, r));
    r = copysign(r, x);
    if (any(~usual)) {
        for (std::size_t i = 0; i < lanes; ++i) {
            if (usual[i] == 0) r[i] = std::fmod(x[i], two_pi);
        }
    }
    return r;
}

// ShortcutArithmetic::after_step lane by lane, for the lanes of `which`.
[[gnu::always_inline]] inline VSinCos after_step(const VSinCos& a, Vd d, Vd b, Vm which) {
    const VSinCos result = turned_by(a, d);
    const Vm large = ~(fabs(d) <= small_step_rad) & which;
    if (!any(large)) return result;
    return select(large, sin_cos(select(large, b, Vd{})), result);
}

// ShortcutArithmetic::after_step_from_direction lane by lane.
[[gnu::always_inline]] inline VSinCos after_step_from_direction(Vd s, Vd c, Vd d) {
    const Vd length = sqrt(s * s + c * c);
    const VSinCos result = turned_by(VSinCos{s / length, c / length}, d);
    const Vm large = ~(fabs(d) <= small_step_rad);
    if (!any(large)) return result;
    Vd angle{};
    for (std::size_t i = 0; i < lanes; ++i) {
        if (large[i] != 0) angle[i] = std::atan2(s[i], c[i]) + d[i];
    }
    return select(large, sin_cos(angle), result);
}

}  // namespace

// The near-earth constants of four propagators, one vector per constant.
struct LaneConstants {
    Vd radius_km, xke, j2, km_s_per_er_min;
    Vd ecco, inclo, nodeo, argpo, mo, no_unkozai, ao, sinio, cosio;
    Vd mdot, argpdot, nodedot;
    Vm full_drag;  // lanes without simple_drag_
    Vd nodecf, cc1, bstar_cc4, bstar_cc5, t2cof, t3cof, t4cof, t5cof, d2, d3, d4, omgcof, xmcof, eta, delmo, sinmao;
    Vd aycof, xlcof, con41, x1mth2, x7thm1;

    [[gnu::always_inline]] static LaneConstants load(const Propagator* const* p) {
        const auto v = [p](double Propagator::*field) {
            return Vd{p[0]->*field, p[1]->*field, p[2]->*field, p[3]->*field};
        };
        const auto full = [](const Propagator* q) { return q->simple_drag_ ? std::int64_t{0} : std::int64_t{-1}; };
        using P = Propagator;
        return LaneConstants{
            v(&P::radius_km_), v(&P::xke_),    v(&P::j2_),        v(&P::km_s_per_er_min_),
            v(&P::ecco_),      v(&P::inclo_),  v(&P::nodeo_),     v(&P::argpo_),
            v(&P::mo_),        v(&P::no_unkozai_), v(&P::ao_),    v(&P::sinio_),
            v(&P::cosio_),     v(&P::mdot_),   v(&P::argpdot_),   v(&P::nodedot_),
            Vm{full(p[0]), full(p[1]), full(p[2]), full(p[3])},
            v(&P::nodecf_),    v(&P::cc1_),    v(&P::bstar_cc4_), v(&P::bstar_cc5_),
            v(&P::t2cof_),     v(&P::t3cof_),  v(&P::t4cof_),     v(&P::t5cof_),
            v(&P::d2_),        v(&P::d3_),     v(&P::d4_),        v(&P::omgcof_),
            v(&P::xmcof_),     v(&P::eta_),    v(&P::delmo_),     v(&P::sinmao_),
            v(&P::aycof_),     v(&P::xlcof_),  v(&P::con41_),     v(&P::x1mth2_),
            v(&P::x7thm1_)};
    }
};

namespace {

using Result = std::variant<StateVector, Error>;

// Four near-earth propagations; the comments name the scalar path's steps (propagator.cpp).
[[gnu::always_inline]] inline void propagate_lanes(const Propagator* const* p, const double* minutes, Result* out) {
    const LaneConstants c = LaneConstants::load(p);
    const Vd t = {minutes[0], minutes[1], minutes[2], minutes[3]};
    Vm error = {};  // the first error of each lane, 0 for none
    const auto fail = [&error](Vm where, ErrorCode code) {
        const std::int64_t value = static_cast<std::int64_t>(code);
        error = (where & (error == 0)) ? Vm{value, value, value, value} : error;
    };

    // Secular gravity and atmospheric drag.
    const Vd xmdf = c.mo + c.mdot * t;
    const Vd argpdf = c.argpo + c.argpdot * t;
    const Vd nodedf = c.nodeo + c.nodedot * t;
    const Vd t2 = t * t;
    const Vd m_nodem = nodedf + c.nodecf * t2;
    Vd m_argpm = argpdf;
    Vd m_mm = xmdf;
    Vd tempa = 1.0 - c.cc1 * t;
    Vd tempe = c.bstar_cc4 * t;
    Vd templ = c.t2cof * t2;
    const Vm full = c.full_drag;
    if (any(full)) {
        const Vd delomg = c.omgcof * t;
        const VSinCos xmdf_sc = sin_cos(select(full, xmdf, Vd{}));
        const Vd delmtemp = 1.0 + c.eta * xmdf_sc.cos;
        const Vd delm = c.xmcof * (delmtemp * delmtemp * delmtemp - c.delmo);
        const Vd temp = delomg + delm;
        const Vd mm = xmdf + temp;
        m_mm = select(full, mm, m_mm);
        m_argpm = select(full, argpdf - temp, m_argpm);
        const Vd t3 = t2 * t;
        const Vd t4 = t3 * t;
        tempa = select(full, tempa - c.d2 * t2 - c.d3 * t3 - c.d4 * t4, tempa);
        tempe = select(full, tempe + c.bstar_cc5 * (after_step(xmdf_sc, temp, mm, full).sin - c.sinmao), tempe);
        templ = select(full, templ + c.t3cof * t3 + t4 * (c.t4cof + t * c.t5cof), templ);
    }

    fail(c.no_unkozai <= 0.0, ErrorCode::mean_motion);
    const Vd am = c.ao * tempa * tempa;
    const Vd sqrt_am = sqrt(am);
    const Vd nm = c.xke / (am * sqrt_am);
    Vd em = c.ecco - tempe;
    fail(~((em < 1.0) & (em >= -0.001)), ErrorCode::mean_eccentricity);
    em = select(em < 1.0e-6, splat(1.0e-6), em);
    Vd mm = m_mm + c.no_unkozai * templ;
    Vd xlm = mm + m_argpm + m_nodem;
    const Vd nodem = reduce(m_nodem);
    const Vd argpm = reduce(m_argpm);
    xlm = reduce(xlm);
    mm = reduce(xlm - argpm - nodem);

    // Long-period periodics.
    const Vd ep = em;
    const VSinCos argpm_sc = sin_cos(argpm);
    const Vd axnl = ep * argpm_sc.cos;
    const Vd temp = 1.0 / (am * (1.0 - ep * ep));
    const Vd aynl = ep * argpm_sc.sin + temp * c.aycof;
    const Vd xl = mm + argpm + nodem + temp * c.xlcof * axnl;

    // Kepler's equation: each lane steps until its own step is below 1e-12 or its tenth step; a lane
    // that has stopped keeps its estimate and the sine and cosine of the one before.
    const Vd u = reduce(xl - nodem);
    Vd eo1 = u;
    VSinCos eo1_sc = sin_cos(eo1);
    Vm iterating = every_lane;
    for (int iteration = 1;; ++iteration) {
        Vd tem5 = 1.0 - eo1_sc.cos * axnl - eo1_sc.sin * aynl;
        tem5 = (u - aynl * eo1_sc.cos + axnl * eo1_sc.sin - eo1) / tem5;
        tem5 = select(fabs(tem5) >= 0.95, select(tem5 > 0.0, splat(0.95), splat(-0.95)), tem5);
        eo1 = select(iterating, eo1 + tem5, eo1);
        iterating &= fabs(tem5) >= 1.0e-12;
        if (iteration == 10 || !any(iterating)) break;
        const VSinCos next = after_step(eo1_sc, tem5, eo1, iterating);
        eo1_sc = VSinCos{select(iterating, next.sin, eo1_sc.sin), select(iterating, next.cos, eo1_sc.cos)};
    }

    // Short-period terms, orientation and state.
    const ShortPeriodInput<Vd> in{am,      sqrt_am,  nm,       axnl,     aynl,    nodem,  c.inclo, c.sinio,
                                  c.cosio, c.con41,  c.x1mth2, c.x7thm1, c.j2,    c.xke};
    const ShortPeriodTerms<Vd> sp = short_period_terms(in, eo1_sc, VectorSqrt{});
    fail(sp.pl < 0.0, ErrorCode::semi_latus_rectum);
    fail(sp.mrt < 1.0, ErrorCode::decayed);
    const VSinCos su_sc = after_step_from_direction(sp.sinu, sp.cosu, sp.dsu);
    const VSinCos inc_sc = after_step(VSinCos{c.sinio, c.cosio}, sp.dinc, sp.xinc, every_lane);
    const VSinCos node_sc = sin_cos(sp.xnode);
    const BasicState<Vd> state = state_from(sp, su_sc, node_sc, inc_sc, c.radius_km, c.km_s_per_er_min);
    for (std::size_t i = 0; i < lanes; ++i) {
        if (error[i] != 0) {
            out[i] = Error{static_cast<ErrorCode>(error[i])};
        } else {
            out[i] = StateVector{{state.x[i], state.y[i], state.z[i]}, {state.vx[i], state.vy[i], state.vz[i]}};
        }
    }
}

void propagate_lanes_baseline(const Propagator* const* p, const double* minutes, Result* out) {
    propagate_lanes(p, minutes, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void propagate_lanes_avx2(const Propagator* const* p, const double* minutes, Result* out) {
    propagate_lanes(p, minutes, out);
}
#endif

using LanesFunction = void (*)(const Propagator* const*, const double*, Result*);

LanesFunction lanes_function(LaneCode code) {
#if defined(__x86_64__)
    if (code == LaneCode::avx2) return &propagate_lanes_avx2;
#endif
    (void)code;
    return &propagate_lanes_baseline;
}

}  // namespace

bool lane_code_available(LaneCode code) {
    switch (code) {
        case LaneCode::baseline: return true;
        case LaneCode::avx2:
#if defined(__x86_64__)
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

void propagate_many_with(LaneCode code, std::span<const Propagator* const> propagators,
                         std::span<const double> minutes_since_epoch, std::span<std::variant<StateVector, Error>> out) {
    const LanesFunction run = lanes_function(code);
    const Propagator* group[lanes];
    double minutes[lanes];
    std::size_t index[lanes];
    Result results[lanes];
    std::size_t filled = 0;
    const auto flush = [&] {
        // A short group repeats its first set in the empty lanes; their results are dropped.
        for (std::size_t lane = filled; lane < lanes; ++lane) {
            group[lane] = group[0];
            minutes[lane] = minutes[0];
        }
        run(group, minutes, results);
        for (std::size_t lane = 0; lane < filled; ++lane) out[index[lane]] = results[lane];
        filled = 0;
    };
    for (std::size_t i = 0; i < propagators.size(); ++i) {
        // The constants of the sets two groups on are fetched into the cache meanwhile: a catalogue's
        // propagators lie apart in memory, each over several cache lines.
        if (i + prefetch_distance < propagators.size()) {
            const char* ahead = reinterpret_cast<const char*>(propagators[i + prefetch_distance]);
            for (std::size_t offset = 0; offset < sizeof(Propagator); offset += 64) __builtin_prefetch(ahead + offset);
        }
        const Propagator& propagator = *propagators[i];
        if (propagator.deep_space()) {
            out[i] = propagator.propagate(minutes_since_epoch[i]);
            continue;
        }
        group[filled] = &propagator;
        minutes[filled] = minutes_since_epoch[i];
        index[filled] = i;
        if (++filled == lanes) flush();
    }
    if (filled > 0) flush();
}

}  // namespace detail

void Propagator::propagate_many(std::span<const Propagator* const> propagators,
                                std::span<const double> minutes_since_epoch,
                                std::span<std::variant<StateVector, Error>> out) {
    static const detail::LaneCode widest =
        detail::lane_code_available(detail::LaneCode::avx2) ? detail::LaneCode::avx2 : detail::LaneCode::baseline;
    detail::propagate_many_with(widest, propagators, minutes_since_epoch, out);
}

}  // namespace ambrelis::sgp4
