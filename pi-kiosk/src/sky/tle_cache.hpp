#pragma once
// The element-set text of the last successful download, kept in a file so that a kiosk that
// restarts (a power cut, a crash) has its satellites at once instead of after its next successful
// download, which the public source refuses for two hours after the last one.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sky/tle_fetch.hpp"
#include "sky/element_set_text.hpp"

namespace ambrelis::kiosk {

struct CachedTles {
    ParsedElementSets parsed;  // in whichever form the source sent it
    std::string text;
    std::chrono::seconds age;  // now minus the file's modification time (0 when that lies ahead)
    // The source's validators of this very text from this very source, read from the file beside
    // the cache ("<cache>.validators"); empty when that file is missing, damaged or of another text.
    Validators validators;
    // What is wrong with a text cut short by outside damage (its sets are still used); nothing
    // when it is whole.
    std::optional<std::string> damage;
};

// Reads and parses the cache: a regular file of at most `max_bytes` (never a device or a FIFO). The
// error text says why it cannot be used: it cannot be read, is not a regular file, is too large, or
// holds no valid element set. `url` is the configured source: validators of another are not used.
std::variant<CachedTles, std::string> read_tle_cache(const std::filesystem::path& path,
                                                     std::chrono::system_clock::time_point now,
                                                     std::string_view url = {},
                                                     std::size_t max_bytes = FetchLimits{}.max_body_bytes);

// Replaces the cache with `text` atomically: a temporary file in the same directory, written,
// flushed to the disk and renamed over the cache, so a power cut leaves the old cache or the new
// one, never a part. Then writes the validators beside it the same way (or removes a stale file of
// them), tied to the text and the source. On failure the old cache stays as it was; validators that
// cannot be written only cost a full download next time.
struct [[nodiscard]] CacheWriteOutcome {
    std::string error;  // empty when the cache was replaced

    bool written() const { return error.empty(); }
};
CacheWriteOutcome write_tle_cache(const std::filesystem::path& path, std::string_view text,
                                  const Validators& validators = {}, std::string_view url = {});

// The file beside the cache that holds the validators.
std::filesystem::path validators_path(const std::filesystem::path& cache_path);

}  // namespace ambrelis::kiosk
