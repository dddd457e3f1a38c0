#include "sky/tle_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "files/unique_fd.hpp"
#include "files/whole_file.hpp"

namespace ambrelis::kiosk {
namespace {

std::string os_error(std::string_view what, int error_number) {
    return std::string(what) + ": " + std::system_category().message(error_number);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::variant<CachedTles, std::string> read_tle_cache(const std::filesystem::path& path,
                                                     std::chrono::system_clock::time_point now) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return os_error("cannot read", errno);
    auto content = read_whole_file(path);
    if (auto* error = std::get_if<FileError>(&content)) return "cannot read: " + error->message();
    std::string& text = std::get<std::string>(content);
    ParsedTles parsed = parse_tle_text(text);
    if (parsed.entries.empty()) return std::string("holds no valid element set");
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(status.st_mtim.tv_sec)));
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - modified);
    return CachedTles{std::move(parsed), std::move(text), std::max(age, std::chrono::seconds(0))};
}

std::optional<std::string> write_tle_cache(const std::filesystem::path& path, std::string_view text) {
    std::string temporary = path.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return os_error("cannot create " + temporary, errno);
    std::optional<std::string> error;
    if (!write_all(fd.get(), text)) {
        error = os_error("cannot write " + temporary, errno);
    } else if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0) {
        error = os_error("cannot flush " + temporary, errno);
    } else if (fd.reset(), ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = os_error("cannot rename to " + path.string(), errno);
    }
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk with the directory.
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    if (const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
    return std::nullopt;
}

}  // namespace ambrelis::kiosk
