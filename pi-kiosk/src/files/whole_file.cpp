#include "files/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "files/unique_fd.hpp"

namespace ambrelis::kiosk {

std::string FileError::message() const { return std::system_category().message(error_number); }

std::variant<std::string, FileError> read_whole_file(const std::filesystem::path& path, std::size_t spare_capacity) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return FileError{errno};
    struct stat status {};
    const std::size_t expected =
        ::fstat(fd.get(), &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    std::string bytes;
    // One byte beyond the expected size, so the read that meets the end of the file has room, and the
    // spare capacity from the start, so that the bytes are never copied for it.
    bytes.resize(std::max<std::size_t>(expected + 1 + spare_capacity, 4096));
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) bytes.resize(2 * bytes.size());  // the file grew since fstat
        const ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
        if (n > 0) {
            size += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return FileError{errno};
        }
    }
    bytes.resize(size);
    bytes.reserve(size + spare_capacity);
    return bytes;
}

}  // namespace ambrelis::kiosk
