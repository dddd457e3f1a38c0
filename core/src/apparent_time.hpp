#pragma once
// Two-part Julian dates and TT for the ERFA calls of the apparent sky.

#include <cmath>

namespace ambrelis::core {

// A Julian date as ERFA wants it: the midnight that starts the day, and the fraction of the day.
struct TwoPartJd {
    double day;
    double fraction;
};

inline TwoPartJd split_jd(double jd) {
    const double midnight = std::floor(jd - 0.5) + 0.5;
    return TwoPartJd{midnight, jd - midnight};
}

// TT of a UTC Julian date (eraUtctai, eraTaitt), two parts.
TwoPartJd terrestrial_time(double jd_utc);

}  // namespace ambrelis::core
