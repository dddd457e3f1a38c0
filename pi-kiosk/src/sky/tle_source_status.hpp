#pragma once
// What the element-set loop has done so far, for the status, mirror and metrics endpoints: the
// attempts and their outcomes, the list held and its text. The loop writes it; handlers take a
// copy under a short mutex, never the catalogue's lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sky/element_set_text.hpp"
#include "sky/tle_entry.hpp"

namespace ambrelis::kiosk {

using SystemTime = std::chrono::system_clock::time_point;

// Epochs of the held list as Julian dates (UTC, days).
struct EpochSpread {
    double newest_jd;
    double median_jd;  // the mean of the two middle epochs for an even count
    double oldest_jd;
};

// 64-bit FNV-1a of the bytes, as 16 lower-case hex digits: tells two texts apart, not a secure hash.
std::string text_digest(std::string_view text);

// The epochs' spread; nothing for an empty list.
std::optional<EpochSpread> epoch_spread(const TleList& list);

struct TleSourceReport {
    std::string source;  // the configured address without credentials
    std::optional<SystemTime> last_attempt;
    std::optional<bool> last_attempt_ok;
    std::optional<std::string> last_error;    // of the last attempt, when it failed
    std::optional<SystemTime> failing_since;  // first failure of the current run of failures
    std::optional<SystemTime> last_success;
    std::optional<SystemTime> next_attempt;
    std::uint64_t downloads_ok = 0;
    std::uint64_t downloads_not_modified = 0;  // answers that the text held is still current (304)
    std::uint64_t downloads_failed = 0;
    std::uint32_t refusals_in_a_row = 0;  // answers outside 2xx since the last success
    bool last_attempt_refused = false;    // the last attempt got an answer outside 2xx
    bool stopped = false;                 // the source refused too often: no further attempt
    // The list held: its size, epochs, text as received and when it was received (a list read
    // from the cache file counts, received when that file was written).
    std::size_t count = 0;
    std::optional<EpochSpread> epochs;
    std::shared_ptr<const std::string> text;
    ElementSetFormat format = ElementSetFormat::tle;  // the form of `text`
    std::string text_digest;  // 16 hex digits (64-bit FNV-1a) of the text; empty with no text
    std::optional<SystemTime> received;
};

class TleSourceStatus {
public:
    explicit TleSourceStatus(std::string_view url);

    // `refused`: the source answered, outside 2xx.
    void attempt_failed(SystemTime at, std::string error, bool refused = false);
    void attempt_succeeded(SystemTime at);
    // The source answered that the text held is still its text.
    void attempt_not_modified(SystemTime at);
    // No further attempt will be made.
    void downloads_stopped();
    void next_attempt_at(SystemTime at);
    // A new list is held: `text` is what it was read from.
    void list_held(const TleList& list, std::string text, SystemTime received,
                   ElementSetFormat format = ElementSetFormat::tle);

    TleSourceReport report() const;

private:
    void record_success(SystemTime at);  // with mutex_ held

    mutable std::mutex mutex_;
    TleSourceReport report_;
};

using TleSourceStatusPtr = std::shared_ptr<TleSourceStatus>;

}  // namespace ambrelis::kiosk
