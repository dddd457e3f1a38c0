// The Range header of a file request, against a file size: the first 8 input bytes are the size
// (little-endian), the rest the header.
//
// Properties: a satisfiable range lies within the file, first byte before last; an unsatisfiable
// one is a partial answer (416, not the whole file); a range that is not a single "bytes=" range
// leaves the answer whole.

#include <cstring>

#include "fuzz_check.hpp"
#include "http/byte_range.hpp"

using namespace ambrelis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t file_size = 0;
    if (size < sizeof file_size) return -1;
    std::memcpy(&file_size, data, sizeof file_size);
    const std::string_view header = fuzz::as_text(data + sizeof file_size, size - sizeof file_size);

    const kiosk::http::RangeDecision decision = kiosk::http::decide_range(header, file_size);
    if (decision.unsatisfiable) FUZZ_CHECK(decision.partial);
    if (decision.partial && !decision.unsatisfiable) {
        FUZZ_CHECK(decision.range.first <= decision.range.last);
        FUZZ_CHECK(decision.range.last < file_size);
    }
    if (decision.partial) {
        FUZZ_CHECK(header.find("bytes=") != std::string_view::npos);
        FUZZ_CHECK(header.find(',') == std::string_view::npos);
    }
    return 0;
}
