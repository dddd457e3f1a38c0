#pragma once
// The Range request header of a file answer: one "bytes=" range, read against the file size.

#include <cstdint>
#include <string_view>

namespace ambrelis::kiosk::http {

struct ByteRange {
    std::uint64_t first, last;  // inclusive
};

struct RangeDecision {
    bool partial = false;        // answer 206 with `range` (or 416 when unsatisfiable)
    bool unsatisfiable = false;  // answer 416
    ByteRange range{};           // within 0 .. size - 1 when partial and satisfiable
};

// Reads one "bytes=first-last", "bytes=first-" or "bytes=-suffix_length" (blanks and tabs allowed
// around the parts) for a file of `size` bytes. Several ranges, another unit or a malformed header
// give a decision that is not partial: the whole file is sent. A range that starts at or after the
// end, a zero suffix or any range of an empty file is unsatisfiable; a last byte past the end is
// lowered to the end.
RangeDecision decide_range(std::string_view header, std::uint64_t size);

}  // namespace ambrelis::kiosk::http
