#pragma once
// How long the element-set loop waits before it asks its source again.
//
// Public sources publish new element sets a few times a day and block clients that ask more often
// or that keep asking after being told no. So the pause depends on how the last attempt ended:
// - a new text or "not modified": the refresh period, but never less than the source's floor
//   (2 hours for a remote source unless configured lower, 1 minute for a file);
// - no answer at all (the network is not up yet, the name does not resolve): 1 minute, doubling
//   with every further such failure, up to the refresh period (one hour with a period of 0), so
//   a kiosk that boots before its network gets its satellites within minutes;
// - an answer that refuses (HTTP status outside 2xx) or cannot serve (no valid set): no retry
//   before the next regular refresh; after 403 or 429, or with a Retry-After, at least the longest
//   of that, the refresh period and 2 hours. After three refusals in a row the loop stops asking.
// A mirror on one's own network (a remote source with a configured floor) is not a public source:
// its refusals (a kiosk that holds no sets yet answers 503) only wait for that floor or its
// Retry-After, and never stop the downloads, so a fleet does not depend on the order its kiosks boot.
// Two attempts are never less than one minute apart.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ambrelis::kiosk {

// The shortest pause between two downloads from a remote (http or https) source.
inline constexpr std::chrono::seconds kRemoteMinInterval{2 * 3600};
// The shortest pause between two attempts of any source.
inline constexpr std::chrono::seconds kShortestPause{60};
// The pause at least, after a 403, a 429 or an answer with Retry-After.
inline constexpr std::chrono::seconds kPauseAfterRefusal{2 * 3600};
// Refusals in a row after which the loop stops asking until the server restarts.
inline constexpr std::uint32_t kRefusalsBeforeStop = 3;

struct TlePacing {
    std::uint64_t refresh_hours = 6;
    std::chrono::seconds min_interval = kRemoteMinInterval;  // floor between downloads of this source
    bool own_mirror = false;  // the operator's own mirror: refusals are not a public source's
};

// The pacing for `url`: a file is read at most once a minute; a remote source at most once per
// `configured_minutes` (then taken for the operator's own mirror), else every 2 hours.
TlePacing pacing_for(std::string_view url, std::uint64_t refresh_hours, std::optional<std::uint64_t> configured_minutes);

// The floor for `url`: a file is read at most once a minute; a remote source at most once per
// `configured_minutes` (2 hours when not configured), never less than one minute.
std::chrono::seconds min_interval_for(std::string_view url, std::optional<std::uint64_t> configured_minutes);

// The refresh period, capped at about a century so the timer cannot overflow.
std::chrono::seconds refresh_period(std::uint64_t refresh_hours);

// After a new text or "not modified".
std::chrono::seconds pause_after_success(const TlePacing& pacing);

// After `consecutive_failures` (1 after the first) attempts in a row that got no answer.
std::chrono::seconds pause_after_no_answer(const TlePacing& pacing, std::uint32_t consecutive_failures);

// After an answer that refused or could not serve; `insistent` for 403, 429 or a Retry-After.
std::chrono::seconds pause_after_refusal(const TlePacing& pacing, bool insistent,
                                         std::optional<std::chrono::seconds> retry_after);

}  // namespace ambrelis::kiosk
