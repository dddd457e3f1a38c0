// Loading the star catalogue at start: one path, one read, one parse, one log line.

#include "sky/star_catalog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>

#include <simdjson.h>

#include "log/log.hpp"
#include "sky/star_catalog_reader.hpp"

namespace ambrelis::kiosk {
namespace {

// A file read whole into a buffer followed by simdjson's padding.
struct FileText {
    simdjson::padded_string buffer;
    std::size_t size = 0;

    simdjson::padded_string_view view() const {
        return simdjson::padded_string_view(buffer.data(), size, buffer.size() + simdjson::SIMDJSON_PADDING);
    }
};

// Doubles the buffer of a file that turned out longer than its size said.
bool grow(FileText& text) {
    simdjson::padded_string larger(2 * text.buffer.size());
    if (larger.data() == nullptr) return false;
    std::memcpy(larger.data(), text.buffer.data(), text.size);
    text.buffer.swap(larger);
    return true;
}

// The whole file, known to be UTF-8; nothing when it cannot be opened or read (a directory
// fails on read) or is not UTF-8. The file is read straight into the padded buffer the
// reader walks: no bounce buffer, no copy, no zero-filling of the 9 MB.
std::optional<FileText> read_utf8_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    const std::size_t expected =
        ::fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    // One byte beyond the expected size, so the read that meets the end of the file has room.
    FileText text{simdjson::padded_string(std::max<std::size_t>(expected + 1, 4096)), 0};
    bool ok = text.buffer.data() != nullptr;  // padded_string allocates without throwing
    while (ok) {
        if (text.size == text.buffer.size()) ok = grow(text);
        if (!ok) break;
        const ssize_t n = ::read(fd, text.buffer.data() + text.size, text.buffer.size() - text.size);
        if (n > 0) {
            text.size += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else {
            ok = errno == EINTR;
        }
    }
    ::close(fd);
    if (!ok || !simdjson::validate_utf8(text.buffer.data(), text.size)) return std::nullopt;
    return text;
}

}  // namespace

std::vector<Star> load_stars(const std::optional<std::filesystem::path>& static_dir) {
    std::optional<std::string_view> env_value;
    if (const char* value = std::getenv(kStarCatalogEnvVar)) env_value = value;
    const std::filesystem::path path = star_catalog_path(env_value, static_dir);

    const std::optional<FileText> text = read_utf8_file(path);
    if (!text) {
        log::warn("star catalog not found", {{"path", path.string()}});
        return {};
    }
    auto parsed = parse_padded_star_catalog(text->view());
    if (auto* error = std::get_if<StarCatalogError>(&parsed)) {
        log::warn("star catalog parse failed", {{"error", error->message}});
        return {};
    }
    auto& stars = std::get<std::vector<Star>>(parsed);
    log::info("star catalog loaded", {{"count", stars.size()}});
    return std::move(stars);
}

}  // namespace ambrelis::kiosk
