#pragma once
// Time of a computation as a UTC Julian date, and the numeric conventions shared by the core.

#include <chrono>
#include <cstdint>

#include "ambrelis/core/units.hpp"

namespace ambrelis::core {

// The instant of a computation: a UTC Julian date counted the POSIX way
// (every day has 86400 s). 2000-01-01T12:00:00Z is 2451545.0.
struct Time {
    double jd_utc;

    static Time from_epoch(std::chrono::system_clock::time_point instant);

    // d: days since J2000.0
    double days_since_j2000() const { return jd_utc - kJ2000Jd; }
    // T: Julian centuries since J2000.0
    double centuries_since_j2000() const { return days_since_j2000() / kDaysPerJulianCentury; }
};

// fmod-based reduction into [0, 360); a negative remainder gets 360 added.
double normalize_deg(double angle_deg);

// Inverse of Time::from_epoch (up to floating-point resolution).
std::chrono::system_clock::time_point instant_from_jd(double jd_utc);

// UTC calendar breakdown of an instant; the second is truncated.
struct UtcCalendar {
    std::int32_t year;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
};
UtcCalendar utc_calendar(std::chrono::system_clock::time_point instant);

}  // namespace ambrelis::core
