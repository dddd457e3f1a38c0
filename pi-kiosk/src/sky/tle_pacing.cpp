/*
 * Works out pauses as pure functions of the settings and the last outcome; the caller keeps the
 * failure counts. pacing_for fixes the floor and the mirror flag once from the url, and the pause
 * functions combine these with the refresh period. Limits are applied before multiplying, so huge
 * settings cannot overflow.
 */
#include "sky/tle_pacing.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace ambrelis::kiosk {
namespace {

// The longest pause after failures when the refresh period is 0 (download as often as allowed).
constexpr std::chrono::seconds kLongestRetryDelayWithoutPeriod{3600};
// The timer counts nanoseconds in 64 bits (about 292 years); longer pauses are capped here.
constexpr std::chrono::seconds kLongestDelay{100LL * 365 * 24 * 3600};

bool is_remote(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return true;  // not even a scheme: treated as the strictest case
    std::string scheme(url.substr(0, colon));
    // The scheme is compared in lower case, so FILE: is a file too. The unsigned char parameter
    // matters: tolower is undefined for negative values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme != "file";
}

std::chrono::seconds capped(std::chrono::seconds delay) { return std::min(delay, kLongestDelay); }

}  // namespace

std::chrono::seconds min_interval_for(std::string_view url, std::optional<std::uint64_t> configured_minutes) {
    if (!is_remote(url)) return kShortestPause;
    if (!configured_minutes) return kRemoteMinInterval;
    const std::uint64_t longest_minutes = static_cast<std::uint64_t>(kLongestDelay.count()) / 60;
    // A setting of 30 gives 1800 s, and 0 is raised to 60 s.
    return std::max(kShortestPause, std::chrono::seconds(std::min(*configured_minutes, longest_minutes) * 60));
}

TlePacing pacing_for(std::string_view url, std::uint64_t refresh_hours, std::optional<std::uint64_t> configured_minutes) {
    // The optional is tested for presence, not value, so a configured 0 still marks a mirror.
    return TlePacing{refresh_hours, min_interval_for(url, configured_minutes), is_remote(url) && configured_minutes};
}

std::chrono::seconds refresh_period(std::uint64_t refresh_hours) {
    const std::uint64_t longest_hours = static_cast<std::uint64_t>(kLongestDelay.count()) / 3600;
    return refresh_hours >= longest_hours ? kLongestDelay : std::chrono::seconds(refresh_hours * 3600);
}

std::chrono::seconds pause_after_success(const TlePacing& pacing) {
    return capped(std::max({refresh_period(pacing.refresh_hours), pacing.min_interval, kShortestPause}));
}

// With a 6 hour period the pauses run 60, 120, 240 s and so on; the ninth is 15360 s and the
// tenth, 30720 s, is cut to 21600 s. A count of 0 is treated as 1, as the unsigned subtraction
// would wrap.
std::chrono::seconds pause_after_no_answer(const TlePacing& pacing, std::uint32_t consecutive_failures) {
    const std::chrono::seconds period = refresh_period(pacing.refresh_hours);
    const std::chrono::seconds longest = period.count() == 0 ? kLongestRetryDelayWithoutPeriod : period;
    // 1 min << 30 is far beyond the longest period, so larger shifts need not be computed.
    const std::uint32_t doublings = std::min<std::uint32_t>(std::max<std::uint32_t>(consecutive_failures, 1) - 1, 30);
    return std::max(kShortestPause, std::min(longest, kShortestPause * (std::int64_t{1} << doublings)));
}

std::chrono::seconds pause_after_refusal(const TlePacing& pacing, bool insistent,
                                         std::optional<std::chrono::seconds> retry_after) {
    // A mirror skips the refresh period and the two-hour minimum: a 300 s floor with a Retry-After
    // of 30 s waits 300 s.
    if (pacing.own_mirror) {
        return capped(std::max({pacing.min_interval, kShortestPause, retry_after.value_or(std::chrono::seconds(0))}));
    }
    std::chrono::seconds pause = pause_after_success(pacing);
    if (insistent) pause = std::max(pause, kPauseAfterRefusal);
    if (retry_after) pause = std::max(pause, capped(*retry_after));
    return capped(pause);
}

}  // namespace ambrelis::kiosk
