#include "api/utc_seconds_text.hpp"

#include <cstdio>

#include "ambrelis/core/time.hpp"

namespace ambrelis::kiosk::api {

std::string utc_seconds_text(std::chrono::system_clock::time_point instant) {
    const core::UtcCalendar c = core::utc_calendar(instant);
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(c.year),
                                     static_cast<unsigned>(c.month), static_cast<unsigned>(c.day),
                                     static_cast<unsigned>(c.hour), static_cast<unsigned>(c.minute),
                                     static_cast<unsigned>(c.second));
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace ambrelis::kiosk::api
