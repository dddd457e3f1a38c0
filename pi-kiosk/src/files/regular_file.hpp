#pragma once
// Reading a file that outside hands may have replaced by something else: a device, a FIFO, a
// directory, or a file far larger than any real one. It is opened without blocking (a FIFO with no
// writer would hold the reading thread, and with it a stop, for ever), checked to be a regular
// file, and read only up to a limit.

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

namespace ambrelis::kiosk {

struct RegularFileError {
    std::string message;     // "not a regular file", "larger than the limit of N bytes", or the system's words
    bool too_large = false;  // the file is there and regular, but larger than the limit
};

std::variant<std::string, RegularFileError> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes);

// Whether `path` names something that exists and is not a regular file (symbolic links followed).
bool exists_and_is_not_regular(const std::filesystem::path& path);

}  // namespace ambrelis::kiosk
