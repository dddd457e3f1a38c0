/*
 * Keeps one report behind a mutex, written after each step of the loop and handed out as a whole
 * copy. Costly work on a new list, such as sorting epochs and hashing the text, is done before
 * locking. Failures and successes update the same fields in opposite ways, so a reader sees a
 * consistent state.
 */
#include "sky/tle_source_status.hpp"

#include <algorithm>
#include <vector>

#include "sky/url_credentials.hpp"

namespace ambrelis::kiosk {

std::string text_digest(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Without the cast, a negative char would be sign-extended and flip the upper bits of the
        // hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits(16, '0');
    // Filled from the right, four bits at a time, so leading zeros are kept.
    for (int i = 15; i >= 0; --i, hash >>= 4) digits[static_cast<std::size_t>(i)] = kHex[hash & 0xf];
    return digits;
}

std::optional<EpochSpread> epoch_spread(const TleList& list) {
    if (list.empty()) return std::nullopt;
    std::vector<double> epochs_jd;
    epochs_jd.reserve(list.size());
    for (const TleEntry& entry : list) epochs_jd.push_back(entry.satellite.epoch_jd());
    std::sort(epochs_jd.begin(), epochs_jd.end());
    const std::size_t middle = epochs_jd.size() / 2;
    // Four epochs give middle 2, so the elements at 1 and 2 are averaged. An even count is at
    // least 2 here, as the empty list has returned.
    const double median_jd =
        epochs_jd.size() % 2 == 1 ? epochs_jd[middle] : (epochs_jd[middle - 1] + epochs_jd[middle]) / 2.0;
    return EpochSpread{epochs_jd.back(), median_jd, epochs_jd.front()};
}

// Credentials are removed before the address is stored, so no report can carry them.
TleSourceStatus::TleSourceStatus(std::string_view url) { report_.source = url_without_credentials(url); }

void TleSourceStatus::attempt_failed(SystemTime at, std::string error, bool refused) {
    const std::lock_guard lock(mutex_);
    report_.last_attempt = at;
    report_.last_attempt_ok = false;
    report_.last_error = std::move(error);
    // Set by the first failure of a run only; record_success clears it.
    if (!report_.failing_since) report_.failing_since = at;
    if (refused) ++report_.refusals_in_a_row;
    report_.last_attempt_refused = refused;
    ++report_.downloads_failed;
}

void TleSourceStatus::attempt_succeeded(SystemTime at) {
    const std::lock_guard lock(mutex_);
    record_success(at);
    ++report_.downloads_ok;
}

void TleSourceStatus::attempt_not_modified(SystemTime at) {
    const std::lock_guard lock(mutex_);
    record_success(at);
    ++report_.downloads_not_modified;
}

// Takes no lock itself: the mutex is not recursive, and both callers already hold it.
void TleSourceStatus::record_success(SystemTime at) {
    report_.last_attempt = at;
    report_.last_attempt_ok = true;
    report_.last_error.reset();
    report_.failing_since.reset();
    report_.last_success = at;
    report_.refusals_in_a_row = 0;
    report_.last_attempt_refused = false;
}

void TleSourceStatus::downloads_stopped() {
    const std::lock_guard lock(mutex_);
    report_.stopped = true;
    report_.next_attempt.reset();
}

void TleSourceStatus::next_attempt_at(SystemTime at) {
    const std::lock_guard lock(mutex_);
    report_.next_attempt = at;
}

void TleSourceStatus::list_held(const TleList& list, std::string text, SystemTime received, ElementSetFormat format) {
    const std::optional<EpochSpread> epochs = epoch_spread(list);  // outside the lock
    // The digest must be taken before the next line moves the text away.
    std::string digest = text_digest(text);
    // Shared and constant, so report() copies a pointer instead of the text, and a reader's copy
    // stays valid after a newer list arrives.
    auto shared_text = std::make_shared<const std::string>(std::move(text));
    const std::lock_guard lock(mutex_);
    report_.count = list.size();
    report_.epochs = epochs;
    report_.text = std::move(shared_text);
    report_.format = format;
    report_.text_digest = std::move(digest);
    report_.received = received;
}

TleSourceReport TleSourceStatus::report() const {
    const std::lock_guard lock(mutex_);
    // The copy is made before the lock is released.
    return report_;
}

}  // namespace ambrelis::kiosk
