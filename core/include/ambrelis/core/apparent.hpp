#pragma once
// The apparent (observed, topocentric) sky: where the Sun, the Moon, the planets, the stars and the
// satellites are seen from the observer's place, through the astrometry functions of ERFA (the
// open-source edition of the IAU SOFA library, liberfa): precession-nutation IAU 2006/2000A, annual
// and diurnal aberration, light deflection by the Sun, light time, topocentric parallax, and
// refraction for dry air (relative humidity 0) at 0.55 micrometres. Polar motion is taken as 0.
//
// Sources, for every function below: ERFA 2.0 (SOFA 2021), eraApco13, eraAper13, eraAtciq and
// eraAtioq (astrometry), eraRefco (refraction constants), eraEpv00 (the Earth: VSOP2000-based series,
// Bretagnon), eraPlan94 (the planets: Simon et al. 1994, A&A 282, 663), eraMoon98 (the Moon: Meeus
// 1998 from ELP-2000/82), eraUtctai and eraTaitt (time scales). The geometric functions of astro.hpp,
// coord.hpp and sat.hpp stay as they are; nothing here changes them.

#include <array>
#include <optional>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/time.hpp"

namespace ambrelis::core {

// The air at the observer, for refraction. A pressure of 0 turns refraction off.
struct Atmosphere {
    double pressure_hpa;
    double temperature_c;
};

// 1013.25 hPa and 15 degrees Celsius: the default of the apparent sky.
inline constexpr Atmosphere kStandardAtmosphere{1013.25, 15.0};

// What the apparent sky needs beyond the observer: the air, and UT1 - UTC in seconds (0 unless an
// operator gives the current value; |UT1 - UTC| < 0.9 s moves a star by at most 13.5 arcseconds
// along the equator).
struct ApparentSettings {
    Atmosphere air = kStandardAtmosphere;
    double ut1_minus_utc_s = 0.0;
};

// The astrometry context: ERFA's eraASTROM, field for field (erfam.h), so that this header needs no
// ERFA header. Lengths in AU, angles in radians, velocities in units of c.
struct Astrometry {
    double pmt;             // proper-motion time interval, Julian years (SSB, from J2000.0)
    double eb[3];           // observer's barycentric position, AU
    double eh[3];           // heliocentric direction of the observer (unit vector)
    double em;              // observer's distance from the Sun, AU
    double v[3];            // observer's barycentric velocity, c
    double bm1;             // sqrt(1 - |v|^2): reciprocal of the Lorentz factor
    double bpn[3][3];       // bias-precession-nutation matrix (GCRS to CIRS)
    double along;           // longitude + s' (radians)
    double phi;             // geodetic latitude (radians)
    double xpl;             // polar motion x, with respect to the local meridian (radians)
    double ypl;             // polar motion y, with respect to the local meridian (radians)
    double sphi;            // sine of the geodetic latitude
    double cphi;            // cosine of the geodetic latitude
    double diurab;          // magnitude of the diurnal aberration vector
    double eral;            // "local" Earth rotation angle (radians)
    double refa;            // refraction constant A (radians)
    double refb;            // refraction constant B (radians)
};

// The full context for the observer at t (UTC, taken with settings.ut1_minus_utc_s): eraApco13, with
// polar motion 0, relative humidity 0 and wavelength 0.55 micrometres. For a date past ERFA's
// leap-second table the table's last value is used (eraApco13's "dubious year" warning is ignored).
Astrometry astrometry_at(const Observer& observer, Time t, const ApparentSettings& settings);

// The same context with only the Earth rotation angle brought to t: eraAper13 on UT1 = t + ut1_minus_utc_s.
// What a star needs from one snapshot to the next within a minute of the context's instant.
Astrometry with_earth_rotation(const Astrometry& context, Time t, double ut1_minus_utc_s);

// A direction in the Celestial Intermediate Reference System (unit vector).
struct CirsDirection {
    double x;
    double y;
    double z;
};

// A star's catalogue place (ICRS right ascension and declination, degrees; proper motion, parallax
// and radial velocity taken as 0) to its CIRS direction: eraAtciq (light deflection by the Sun,
// annual and diurnal aberration, precession-nutation). Depends on the slow part of the context only.
CirsDirection star_cirs(const Astrometry& context, double ra_deg, double dec_deg);

// A target in the observer's horizon frame after refraction: eraAtioq's observed Az/El vector
// (x towards the south, y towards the east, z towards the zenith; not normalised).
struct ObservedVector {
    double south;
    double east;
    double up;

    // Above the observed (refracted) horizon: exactly when the altitude's sign is positive.
    bool above_horizon() const { return up > 0.0; }
    // Observed altitude (degrees) and azimuth (degrees from north through east), as eraAtioq gives them.
    AltAz altaz() const;
};

// The observer's horizon at the context's Earth rotation angle, with the angle's sine and cosine
// computed once for any number of directions.
class ObservationFrame {
public:
    explicit ObservationFrame(const Astrometry& context);

    // A CIRS direction to the horizon: the steps of eraAtioq (polar motion, diurnal aberration, the
    // horizon, refraction A tan z + B tan^3 z with its Newton correction), from the Cartesian
    // direction and stopped before the angles, so that a target below the horizon costs no
    // trigonometry. The angles equal eraAtioq's to rounding.
    ObservedVector observe(const CirsDirection& direction) const;

private:
    Astrometry context_;
    double cos_eral_;
    double sin_eral_;
};

// The observed place of the Sun, the Moon or a planet at t (UTC): the Earth from eraEpv00, the
// planets from eraPlan94, the Moon from eraMoon98 (TT used for TDB: under 2 ms apart), the body
// taken at the instant its light left it (iterated to 1e-8 s), seen from the observer's barycentric
// place (topocentric parallax), then eraAtciq (deflection, aberration, precession-nutation) and
// eraAtioq (Earth rotation, refraction). `context` must be astrometry_at(observer, t, ...).
AltAz body_observed_altaz(Body body, const Astrometry& context, Time t);

// The altitude (degrees) after refraction of a target at an unrefracted altitude (degrees), with the
// context's constants: eraAtioq's refraction step. Unchanged when refraction is off (A = B = 0).
double refracted_altitude_deg(const Astrometry& context, double altitude_deg);

// Minutes from the element set's epoch, to the nanosecond of the epoch (not cut to the whole
// second as SatelliteModel::epoch_jd is), to t (UTC Julian date; its own resolution about 40 us).
double minutes_since_exact_epoch(const SatelliteModel& satellite, Time t);

// A satellite in the observer's sky propagated from its full-precision epoch, geometric (no
// refraction): the TEME position turned by the mean sidereal time as sat.hpp does. Nothing when
// the set failed initialisation or the propagation fails at t.
std::optional<SatelliteSighting> sight_satellite_exact_epoch(const SatelliteModel& satellite, const ObserverFrame& frame,
                                                             Time t);

// The same sighting with the altitude refracted by the context's constants (refracted_altitude_deg):
// the satellite's apparent place at a UTC Julian date, in the form the pass predictions take
// (predict_passes_with, predict_pass_details_with).
std::optional<Sighting> apparent_satellite_sighting(const SatelliteModel& satellite, const ObserverFrame& frame,
                                                    const Astrometry& air, double jd_utc);

}  // namespace ambrelis::core
