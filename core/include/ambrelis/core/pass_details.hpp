#pragma once
// Passes with what an observer needs to go out and look: rise, peak and set, the track across the
// sky, and whether the satellite can be seen with the naked eye, and when. The passes are those of
// predict_passes: the same one-minute scan of the window, the same horizon bisection, the same
// minimum peak altitude (held against the refined peak).

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "ambrelis/core/cancel.hpp"
#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

// The satellite at one instant of a pass, as the observer sees it.
struct SkyPoint {
    double jd_utc;
    double altitude_deg;  // [-90, 90]
    double azimuth_deg;   // [0, 360), from north through east
};

// From the first to the last instant at which the satellite can be seen, each within a twentieth of
// a second after the first instant or before the last.
struct VisibleSpan {
    double start_jd_utc;
    double end_jd_utc;
};

// The Sun must be this far below the horizon for a sunlit satellite to show against the sky
// (the end of civil twilight). The page's dark sky (static/js/dark-sky.js) is the same limit.
inline constexpr double kDarkSkySunAltitudeDeg = -6.0;

// A pass already under way at the start is followed back this far, at most, to find its rise.
inline constexpr double kRiseSearchBackDays = 1.0;

struct PassDetails {
    SkyPoint rise;      // altitude 0 to within the bisection's half second (see under_way)
    SkyPoint peak;      // the highest point, its instant within a second
    SkyPoint set;       // altitude 0 to within half a second
    double duration_s;  // set minus rise
    // Above the horizon at the start instant already: the rise is searched back, minute by minute,
    // up to kRiseSearchBackDays; a satellite up all that time has that earliest instant as its rise
    // (its altitude then tells: above 0).
    bool under_way;
    // Set when, for some part of the pass, the satellite is sunlit (outside the Earth's umbra and
    // penumbra), at or above the minimum altitude, and the Sun is below kDarkSkySunAltitudeDeg at the
    // observer. The span runs from the first to the last such instant. Each condition's changes are
    // found between the track's points and the peak, so a visible stretch of a second between two
    // points counts; one missed would have to begin and end between two of them while the condition
    // holds at neither (the Sun dipping below the limit by under 4e-6 degrees, a satellite grazing
    // the edge of the shadow by under 0.1 km).
    std::optional<VisibleSpan> visible;
    double sun_altitude_at_peak_deg;
    // Every ten seconds from the rise, then the set. An instant at which the propagation fails is
    // left out.
    std::vector<SkyPoint> track;
};

// Passes over [start, start + days] whose peak reaches min_peak_alt_deg, in time order; as
// predict_passes, no error result: failed propagations remove instants or passes.
// `cancelled` as for predict_passes.
std::vector<PassDetails> predict_pass_details(const SatelliteModel& satellite, const Observer& observer, Time start,
                                              double days, double min_peak_alt_deg, const CancelCheck& cancelled = {});

// Where the satellite is at one instant: in the observer's sky, and in space (TEME, km).
struct Sighting {
    AltAz altaz;
    std::array<double, 3> teme_km;
};

// The satellite at a Julian date, or nothing when propagation fails there.
using SightingAtJd = std::function<std::optional<Sighting>(double jd_utc)>;

// The same prediction with the propagation substituted (tests use made-up tracks). The observer
// gives the Sun's altitude.
std::vector<PassDetails> predict_pass_details_with(const SightingAtJd& sighting_at, const Observer& observer,
                                                   Time start, double days, double min_peak_alt_deg);

}  // namespace ambrelis::core
