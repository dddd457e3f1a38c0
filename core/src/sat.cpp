/*
 * Turns orbital elements into where an observer sees a satellite. Building a SatelliteModel
 * initialises the propagator once and keeps either it or the error, which each entry point checks
 * before propagating. Minutes since the truncated epoch go in, a TEME position in km comes out,
 * and topocentric() rotates it by the sidereal angle, subtracts the site and projects the rest
 * onto the local axes. propagate_satellite reports why it failed, while the sighting and locating
 * functions give an empty optional.
 */
#include "ambrelis/core/sat.hpp"

#include <cmath>
#include <utility>

#include "ambrelis/core/earth.hpp"
#include "ambrelis/core/units.hpp"
#include "satellite_epoch.hpp"

namespace ambrelis::core {

namespace {

// Minus the square of the WGS-84 eccentricity, and one minus that square.
constexpr double kMinusE2 = -kEarthEccentricitySquared;
constexpr double kOneMinusE2 = 1.0 - kEarthEccentricitySquared;

// The Earth's rotation at t: the mean sidereal time only (no polar motion, no equation of the equinoxes).
struct SiderealRotation {
    explicit SiderealRotation(Time t) {
        const double theta = gmst_deg(t) * kDegToRad;
        sin_theta = std::sin(theta);
        cos_theta = std::cos(theta);
    }

    double sin_theta;
    double cos_theta;
};

// TEME position (km) to the observer's horizon: the rotation, then east/north/up of the range vector.
Topocentric topocentric(const std::array<double, 3>& teme_km, const ObserverFrame& frame,
                        const SiderealRotation& rotation) {
    const double sin_theta = rotation.sin_theta;
    const double cos_theta = rotation.cos_theta;
    // Turns the axes by theta about z, so the satellite and site_km share one Earth-fixed frame
    // before they are subtracted. With theta = 90 degrees, (7000, 0, 0) becomes (0, -7000, 0).
    const double x = teme_km[0] * cos_theta + teme_km[1] * sin_theta;
    const double y = -teme_km[0] * sin_theta + teme_km[1] * cos_theta;
    const double z = teme_km[2];

    const double rx = x - frame.site_km[0];
    const double ry = y - frame.site_km[1];
    const double rz = z - frame.site_km[2];

    // At latitude 0 and longitude 0 these reduce to east = ry, north = rz and up = rx.
    const double east = -frame.sin_lon * rx + frame.cos_lon * ry;
    const double north = -frame.sin_lat * frame.cos_lon * rx - frame.sin_lat * frame.sin_lon * ry + frame.cos_lat * rz;
    const double up = frame.cos_lat * frame.cos_lon * rx + frame.cos_lat * frame.sin_lon * ry + frame.sin_lat * rz;

    return Topocentric{east, north, up, std::sqrt(east * east + north * north + up * up)};
}

Topocentric topocentric(const std::array<double, 3>& teme_km, const ObserverFrame& frame, Time t) {
    return topocentric(teme_km, frame, SiderealRotation(t));
}

// Negative for an instant before the epoch. epoch_jd must be the model's truncated epoch.
double minutes_since_epoch(double epoch_jd, Time t) { return (t.jd_utc - epoch_jd) * kMinutesPerDay; }

}  // namespace

// Members initialise in declaration order, so elements_ must be declared before the other two:
// they read the member because the parameter has been moved from.
SatelliteModel::SatelliteModel(sgp4::ElementSet elements)
    : elements_(std::move(elements)),
      epoch_jd_(epoch_jd_truncated(elements_.epoch_utc())),
      initialised_(sgp4::Propagator::init(elements_, sgp4::GravityModel::wgs84())) {}

ObserverFrame::ObserverFrame(const Observer& observer) {
    const double phi = observer.latitude_deg * kDegToRad;
    const double lambda = observer.longitude_deg * kDegToRad;
    sin_lat = std::sin(phi);
    cos_lat = std::cos(phi);
    sin_lon = std::sin(lambda);
    cos_lon = std::cos(lambda);
    // Equals 1 - e² sin²(latitude), since kMinusE2 carries the sign; it stays positive at every
    // latitude, so the square root and division are defined.
    const double radicand = 1.0 + sin_lat * (sin_lat * kMinusE2);
    const double n = kEarthEquatorialRadiusKm / std::sqrt(radicand);
    const double h = observer.elevation_m / 1000.0;
    // The polar coordinate scales n by 1 - e² because the ellipsoid is flattened. At latitude 0,
    // longitude 0 and 1000 m elevation, h is 1 and the site lies on the x axis, 1 km beyond the
    // equatorial radius.
    site_km = {(n + h) * cos_lat * cos_lon, (n + h) * cos_lat * sin_lon, (n * kOneMinusE2 + h) * sin_lat};
}

SatResult propagate_satellite(const SatelliteModel& satellite, const Observer& observer, Time t) {
    const auto& initialised = satellite.initialised();
    if (const auto* error = std::get_if<sgp4::Error>(&initialised)) {
        return SatError{SatErrorKind::InvalidElements, error->message()};
    }
    const auto state = std::get<sgp4::Propagator>(initialised).propagate(minutes_since_epoch(satellite.epoch_jd(), t));
    if (const auto* error = std::get_if<sgp4::Error>(&state)) {
        return SatError{SatErrorKind::PropagationFailed, error->message()};
    }
    // The observer's frame is rebuilt on each call; the functions taking an ObserverFrame let a
    // caller reuse one over many instants.
    return topocentric(std::get<sgp4::StateVector>(state).position_km, ObserverFrame(observer), t).altaz();
}

std::optional<SatelliteSighting> sight_satellite(const SatelliteModel& satellite, const ObserverFrame& frame, Time t) {
    const auto* propagator = std::get_if<sgp4::Propagator>(&satellite.initialised());
    if (propagator == nullptr) {
        return std::nullopt;
    }
    const auto state = propagator->propagate(minutes_since_epoch(satellite.epoch_jd(), t));
    if (std::holds_alternative<sgp4::Error>(state)) {
        return std::nullopt;
    }
    const auto& position_km = std::get<sgp4::StateVector>(state).position_km;
    return SatelliteSighting{position_km, topocentric(position_km, frame, t)};
}

// out needs at least as many elements as satellites, and no pointer may be null. Results keep the
// input order.
void locate_satellites(std::span<const SatelliteModel* const> satellites, const ObserverFrame& frame, Time t,
                       std::span<std::optional<Topocentric>> out) {
    // One rotation serves the whole batch because every satellite is placed at the same t.
    const SiderealRotation rotation(t);
    // The sets that initialised, a group at a time, propagated together.
    constexpr std::size_t group = 64;
    // Only the first `filled` slots of these parallel arrays are meaningful.
    std::array<const sgp4::Propagator*, group> propagators;
    std::array<double, group> minutes;
    std::array<std::size_t, group> index;
    std::array<std::variant<sgp4::StateVector, sgp4::Error>, group> states;
    std::size_t filled = 0;
    const auto flush = [&] {
        sgp4::Propagator::propagate_many({propagators.data(), filled}, {minutes.data(), filled},
                                         {states.data(), filled});
        for (std::size_t k = 0; k < filled; ++k) {
            const auto* state = std::get_if<sgp4::StateVector>(&states[k]);
            // index leads back to the caller's position: if satellite 1 of three did not
            // initialise, slot 1 holds satellite 2 and its result goes to out[2]. A failed
            // propagation empties only its own entry.
            out[index[k]] = state ? std::optional(topocentric(state->position_km, frame, rotation)) : std::nullopt;
        }
        filled = 0;
    };
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const SatelliteModel& satellite = *satellites[i];
        const auto* propagator = std::get_if<sgp4::Propagator>(&satellite.initialised());
        if (propagator == nullptr) {
            out[i] = std::nullopt;
            continue;
        }
        propagators[filled] = propagator;
        minutes[filled] = minutes_since_epoch(satellite.epoch_jd(), t);
        index[filled] = i;
        if (++filled == group) flush();
    }
    // Handles the last partial group: 130 initialised satellites give two flushes of 64 in the
    // loop and one of 2 here.
    if (filled > 0) flush();
}

std::optional<Topocentric> locate_satellite(const SatelliteModel& satellite, const ObserverFrame& frame, Time t) {
    const auto sighting = sight_satellite(satellite, frame, t);
    if (!sighting) {
        return std::nullopt;
    }
    return sighting->topocentric;
}

double epoch_jd_truncated(std::chrono::sys_time<std::chrono::nanoseconds> epoch_utc) {
    using namespace std::chrono;
    constexpr sys_days kY2000{year{2000} / January / 1};
    // duration_cast truncates toward zero, so -1.5 s gives -1 s and the sub-second part is dropped.
    const auto whole_s = duration_cast<seconds>(epoch_utc - kY2000);
    // For 2000-01-02T12:00:00.9 the whole seconds are 129600, which adds 1.5 days to the base
    // date.
    return kJ2000MidnightJd + static_cast<double>(whole_s.count()) / kSecondsPerDay;
}

AltAz Topocentric::altaz() const {
    // East comes first in atan2, so azimuth runs from north through east: due east gives 90
    // degrees, and due west gives -90 before normalisation.
    return AltAz{std::asin(up_km / range_km) * kRadToDeg, normalize_deg(std::atan2(east_km, north_km) * kRadToDeg)};
}

Topocentric teme_to_topocentric(const std::array<double, 3>& teme_km, const ObserverFrame& frame, Time t) {
    return topocentric(teme_km, frame, t);
}

}  // namespace ambrelis::core
