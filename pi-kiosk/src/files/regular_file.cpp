/*
 * Opens the path first and then examines the open descriptor, so the type check, the size check
 * and the reads all concern the same file even if the path is replaced meanwhile. The size limit
 * is applied to what fstat reports and again to the bytes that really arrive.
 */
#include "files/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/unique_fd.hpp"

namespace ambrelis::kiosk {
namespace {

RegularFileError os_error(int error_number) { return {std::system_category().message(error_number), false}; }

RegularFileError too_large(std::size_t max_bytes) {
    return {"larger than the limit of " + std::to_string(max_bytes) + " bytes", true};
}

}  // namespace

std::variant<std::string, RegularFileError> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes) {
    // O_NOCTTY keeps a terminal device at this path from becoming the process's controlling
    // terminal.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return os_error(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return os_error(errno);
    if (!S_ISREG(status.st_mode)) return RegularFileError{"not a regular file", false};
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > max_bytes) return too_large(max_bytes);
    // One byte more than the limit, so that a file that grew past it since fstat is noticed.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (size > max_bytes) return too_large(max_bytes);
            // With a limit of 100 and a reported size of 40, a growing file takes the buffer from
            // 41 to 82 to 101 bytes; once all 101 are filled, the check above refuses it.
            bytes.resize(std::min(2 * bytes.size(), max_bytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
        if (n > 0) {
            size += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return os_error(errno);
        }
    }
    if (size > max_bytes) return too_large(max_bytes);
    // Cuts off the unused rest of the buffer, at least the extra byte, also when the file shrank
    // after fstat.
    bytes.resize(size);
    return bytes;
}

bool exists_and_is_not_regular(const std::filesystem::path& path) {
    struct stat status {};
    // A path that stat cannot look up gives false, the same as a regular file.
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace ambrelis::kiosk
