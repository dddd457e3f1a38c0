#pragma once
// Instants as the API writes them. The layers below hold instants (time points, Julian dates);
// this is the one place that turns them into text.

#include <chrono>
#include <cstdint>
#include <string>

namespace ambrelis::kiosk::api {

// "2026-12-16T06:20:00Z": whole seconds (truncated), UTC; years before 1000 padded to four
// characters with the sign counted ("-005").
std::string utc_seconds_text(std::chrono::system_clock::time_point instant);
// The same text of a UTC Julian date.
std::string utc_seconds_text(double jd_utc);

// The local wall time of an instant, whole seconds (truncated), with its offset east of UTC:
// "2026-12-18T16:12:05+02:00" (an offset's seconds, which only old local mean times have, are
// written as "+hh:mm:ss").
std::string local_seconds_text(std::chrono::system_clock::time_point instant, std::int32_t utc_offset_s);

// RFC 3339 with a "+00:00" offset: "2000-01-01T12:00:00+00:00", with 3, 6 or 9 fraction digits
// only when the fraction is not zero. For instants from 1970 on.
std::string rfc3339_utc(std::chrono::system_clock::time_point instant);

}  // namespace ambrelis::kiosk::api
