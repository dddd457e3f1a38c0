#pragma once
// Reading a whole file into memory, for the files read once at start (configuration, star
// catalogue). Errors are the operating system's error numbers.

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>

namespace ambrelis::kiosk {

struct FileError {
    int error_number;  // errno of the call that failed

    // The operating system's description ("No such file or directory").
    std::string message() const;
};

// The file's bytes, with at least `spare_capacity` bytes of capacity after them (a parser that
// reads past the end in blocks needs such padding). Reading a directory fails with EISDIR.
std::variant<std::string, FileError> read_whole_file(const std::filesystem::path& path, std::size_t spare_capacity = 0);

}  // namespace ambrelis::kiosk
