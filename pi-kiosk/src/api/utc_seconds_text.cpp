/*
 * Gives the API its text for an instant by handing it to core::utc_text.
 */
#include "api/utc_seconds_text.hpp"

#include "ambrelis/core/passes.hpp"

namespace ambrelis::kiosk::api {

std::string utc_seconds_text(std::chrono::system_clock::time_point instant) { return core::utc_text(instant); }

}  // namespace ambrelis::kiosk::api
