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

#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {

struct CachedTles {
    ParsedTles parsed;
    std::string text;
    std::chrono::seconds age;  // now minus the file's modification time (0 when that lies ahead)
};

// Reads and parses the cache. The error text says why it cannot be used: it cannot be read, or it
// holds no valid element set.
std::variant<CachedTles, std::string> read_tle_cache(const std::filesystem::path& path,
                                                     std::chrono::system_clock::time_point now);

// Replaces the cache with `text` atomically: a temporary file in the same directory, written,
// flushed to the disk and renamed over the cache, so a power cut leaves the old cache or the new
// one, never a part. Returns the error text on failure (the old cache then stays as it was).
std::optional<std::string> write_tle_cache(const std::filesystem::path& path, std::string_view text);

}  // namespace ambrelis::kiosk
