// The astrometry context and the star chain of the apparent sky (ERFA).
#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <cstring>
#include <type_traits>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/units.hpp"
#include "apparent_time.hpp"

namespace ambrelis::core {
namespace {

static_assert(sizeof(Astrometry) == sizeof(eraASTROM));
static_assert(std::is_trivially_copyable_v<Astrometry> && std::is_trivially_copyable_v<eraASTROM>);

// Dry air, and the wavelength of the eye's peak sensitivity (micrometres).
constexpr double kRelativeHumidity = 0.0;
constexpr double kWavelengthUm = 0.55;

eraASTROM to_erfa(const Astrometry& context) {
    eraASTROM astrom;
    std::memcpy(&astrom, &context, sizeof astrom);
    return astrom;
}

Astrometry from_erfa(const eraASTROM& astrom) {
    Astrometry context;
    std::memcpy(&context, &astrom, sizeof context);
    return context;
}

}  // namespace

Astrometry astrometry_at(const Observer& observer, Time t, const ApparentSettings& settings) {
    const TwoPartJd utc = split_jd(t.jd_utc);
    eraASTROM astrom;
    double equation_of_origins_rad = 0.0;
    // Status +1 (a year past the leap-second table) still yields a context; -1 (bad date) cannot
    // happen for a real instant, and leaves the context as computed.
    eraApco13(utc.day, utc.fraction, settings.ut1_minus_utc_s, observer.longitude_deg * kDegToRad,
              observer.latitude_deg * kDegToRad, observer.elevation_m, 0.0, 0.0, settings.air.pressure_hpa,
              settings.air.temperature_c, kRelativeHumidity, kWavelengthUm, &astrom, &equation_of_origins_rad);
    return from_erfa(astrom);
}

Astrometry with_earth_rotation(const Astrometry& context, Time t, double ut1_minus_utc_s) {
    eraASTROM astrom = to_erfa(context);
    const TwoPartJd utc = split_jd(t.jd_utc);
    eraAper13(utc.day, utc.fraction + ut1_minus_utc_s / kSecondsPerDay, &astrom);
    return from_erfa(astrom);
}

CirsDirection star_cirs(const Astrometry& context, double ra_deg, double dec_deg) {
    eraASTROM astrom = to_erfa(context);
    double ri = 0.0;
    double di = 0.0;
    eraAtciq(ra_deg * kDegToRad, dec_deg * kDegToRad, 0.0, 0.0, 0.0, 0.0, &astrom, &ri, &di);
    const double cos_di = std::cos(di);
    return CirsDirection{cos_di * std::cos(ri), cos_di * std::sin(ri), std::sin(di)};
}

ObservationFrame::ObservationFrame(const Astrometry& context)
    : context_(context), cos_eral_(std::cos(context.eral)), sin_eral_(std::sin(context.eral)) {}

ObservedVector ObservationFrame::observe(const CirsDirection& direction) const {
    const Astrometry& context = context_;
    // eraAtioq, step for step, from the Cartesian direction. Its limits for the refraction model:
    // the zenith distance's cosine is held at 0.05 or more (the model is unusable below about 3
    // degrees) and the horizontal component at 1e-6 or more.
    constexpr double kCelMin = 1e-6;
    constexpr double kSelMin = 0.05;
    // CIRS to -HA, Dec: a turn by the local Earth rotation angle.
    const double ce = cos_eral_;
    const double se = sin_eral_;
    const double x = ce * direction.x + se * direction.y;
    const double y = -se * direction.x + ce * direction.y;
    const double z = direction.z;
    // Polar motion.
    const double xhd = x + context.xpl * z;
    const double yhd = y - context.ypl * z;
    const double zhd = z - context.xpl * x + context.ypl * y;
    // Diurnal aberration.
    const double f = 1.0 - context.diurab * yhd;
    const double xhdt = f * xhd;
    const double yhdt = f * (yhd + context.diurab);
    const double zhdt = f * zhd;
    // -HA, Dec to Az, El (S = 0, E = 90).
    const double xaet = context.sphi * xhdt - context.cphi * zhdt;
    const double yaet = yhdt;
    const double zaet = context.cphi * xhdt + context.sphi * zhdt;
    // Refraction.
    double r = std::sqrt(xaet * xaet + yaet * yaet);
    r = r > kCelMin ? r : kCelMin;
    const double zc = zaet > kSelMin ? zaet : kSelMin;
    const double tz = r / zc;
    const double w = context.refb * tz * tz;
    const double del = (context.refa + w) * tz / (1.0 + (context.refa + 3.0 * w) / (zc * zc));
    const double cosdel = 1.0 - del * del / 2.0;
    const double g = cosdel - del * zc / r;
    return ObservedVector{xaet * g, yaet * g, cosdel * zaet + del * r};
}

AltAz ObservedVector::altaz() const {
    const double azimuth_rad = (south != 0.0 || east != 0.0) ? std::atan2(east, -south) : 0.0;
    const double zenith_distance_rad = std::atan2(std::sqrt(south * south + east * east), up);
    return AltAz{90.0 - zenith_distance_rad * kRadToDeg, eraAnp(azimuth_rad) * kRadToDeg};
}

double refracted_altitude_deg(const Astrometry& context, double altitude_deg) {
    if (context.refa == 0.0 && context.refb == 0.0) return altitude_deg;  // no air: exactly unchanged
    // A direction at that altitude due south of the zenith, with no polar motion or aberration,
    // refracted as ObservationFrame::observe does: the azimuth plays no part in the model.
    const double altitude_rad = altitude_deg * kDegToRad;
    Astrometry horizon = context;
    horizon.eral = 0.0;
    horizon.xpl = 0.0;
    horizon.ypl = 0.0;
    horizon.diurab = 0.0;
    horizon.sphi = 1.0;  // at the pole, -HA, Dec is the horizon frame itself
    horizon.cphi = 0.0;
    const ObservedVector seen = ObservationFrame(horizon).observe({std::cos(altitude_rad), 0.0, std::sin(altitude_rad)});
    return 90.0 - std::atan2(std::sqrt(seen.south * seen.south + seen.east * seen.east), seen.up) * kRadToDeg;
}

}  // namespace ambrelis::core
