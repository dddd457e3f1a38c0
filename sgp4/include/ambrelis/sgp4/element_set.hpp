#pragma once
// One two-line element set, parsed and checked against the published column format.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ambrelis::sgp4 {

struct ElementSet {
    std::string name;                      // object name given to the parser (may be empty)
    std::int32_t catalog_number = 0;       // columns 3-7 of both lines; alpha-5 "A0000" reads as 100000
    char classification = 'U';             // U, C or S
    std::string international_designator;  // columns 10-17 of line 1, trimmed
    std::int32_t epoch_year = 0;           // four-digit year (57-99 -> 19xx, 00-56 -> 20xx)
    double epoch_day_of_year = 0;          // 1.0 is 1 January 00:00 UTC
    double mean_motion_dot = 0;            // rev/day^2 / 2, as written
    double mean_motion_ddot = 0;           // rev/day^3 / 6, as written (implied decimal point)
    double bstar = 0;                      // 1/earth radii (implied decimal point)
    std::int32_t ephemeris_type = 0;
    std::int32_t element_set_number = 0;
    double inclination_deg = 0;
    double raan_deg = 0;
    double eccentricity = 0;  // implied leading decimal point
    double arg_perigee_deg = 0;
    double mean_anomaly_deg = 0;
    double mean_motion_rev_per_day = 0;
    std::int32_t revolution_number = 0;

    // The epoch as a UTC calendar date-time, to the nanosecond (exact for the format's eight decimals of a day).
    std::chrono::sys_time<std::chrono::nanoseconds> epoch_utc() const;
    // Full-precision Julian date of the epoch, split as whole day + fraction for precision.
    double epoch_jd_whole() const;
    double epoch_jd_fraction() const;
};

struct ParseError {
    std::string message;  // names the line and the field that is wrong
};

enum class ChecksumPolicy { verify, ignore };

// Parses one set. name is the object name (already trimmed by the caller), line1/line2 the data
// lines without line endings. Checks: 69 characters each, printable ASCII only (no tabs), first
// characters "1"/"2", blanks in the separator columns, modulo-10 checksums ('-' counts 1; skipped
// with ChecksumPolicy::ignore), readable numeric fields, epoch day within its year, the same
// catalogue number on both lines, classification U/C/S (blank refused). Blank ephemeris type,
// element set number and revolution number read as 0.
std::variant<ElementSet, ParseError> parse_element_set(std::optional<std::string_view> name, std::string_view line1,
                                                       std::string_view line2,
                                                       ChecksumPolicy checksums = ChecksumPolicy::verify);

}  // namespace ambrelis::sgp4
