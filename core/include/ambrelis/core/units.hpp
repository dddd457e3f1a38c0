#pragma once
// Units and fixed numbers of the core, each written once: angle factors, the lengths of a minute,
// a day and a Julian century, and the Julian dates the core counts from. Derived values are
// expressions of the base ones; the static_asserts hold them to the literals the core has always
// used, bit for bit.

#include <numbers>

namespace ambrelis::core {

// ---- Angles ----

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDegreesPerTurn = 360.0;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;

// ---- Time ----

inline constexpr double kSecondsPerMinute = 60.0;
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kSecondsPerDay = kMinutesPerDay * kSecondsPerMinute;
inline constexpr double kDaysPerJulianCentury = 36525.0;

// One minute, and one second, as fractions of a day (steps on the Julian date scale).
inline constexpr double kOneMinuteDays = kSecondsPerMinute / kSecondsPerDay;
inline constexpr double kOneSecondDays = 1.0 / kSecondsPerDay;

// ---- Lengths ----

// The astronomical unit (IAU 2012), km.
inline constexpr double kKmPerAu = 149597870.7;

// ---- Julian dates (UTC, counted the POSIX way: every day has 86400 s) ----

// 2000-01-01T12:00:00Z, the origin of the day and century counts.
inline constexpr double kJ2000Jd = 2451545.0;
// 2000-01-01T00:00:00Z, the origin of element-set epochs.
inline constexpr double kJ2000MidnightJd = kJ2000Jd - 0.5;
// 1970-01-01T00:00:00Z, the origin of the system clock.
inline constexpr double kUnixEpochJd = 2440587.5;

static_assert(kDegToRad == 0.017453292519943295);
static_assert(kRadToDeg == 57.29577951308232);
static_assert(kSecondsPerDay == 86400.0);
static_assert(kOneMinuteDays == 0.0006944444444444445);
static_assert(kJ2000MidnightJd == 2451544.5);

}  // namespace ambrelis::core
