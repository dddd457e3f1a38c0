#include "sky/tle_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "files/regular_file.hpp"
#include "files/unique_fd.hpp"
#include "sky/element_set_completeness.hpp"
#include "sky/tle_source_status.hpp"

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

// The validators file: "source <digest of the address>", "text <digest of the cache text>", then
// "etag <value>" and "last-modified <value>" lines. Header values hold no line breaks (libcurl
// gives them unfolded), and longer ones than any real source sends are not kept.
constexpr std::size_t kLongestValidator = 1024;

std::string validators_text(const Validators& validators, std::string_view text, std::string_view url) {
    std::string out = "source " + text_digest(url) + "\ntext " + text_digest(text) + "\n";
    if (!validators.etag.empty()) out += "etag " + validators.etag + "\n";
    if (!validators.last_modified.empty()) out += "last-modified " + validators.last_modified + "\n";
    return out;
}

bool fit_to_keep(std::string_view value) {
    return value.size() <= kLongestValidator && value.find_first_of("\r\n") == std::string_view::npos;
}

Validators read_validators(const std::filesystem::path& path, std::string_view text, std::string_view url) {
    auto content = read_regular_file(path, 4 * kLongestValidator);
    const auto* file = std::get_if<std::string>(&content);
    if (file == nullptr) return {};
    Validators validators;
    bool same_source = false;
    bool same_text = false;
    std::string_view rest = *file;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return {};  // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return {};
        const std::string_view key = line.substr(0, space);
        const std::string_view value = line.substr(space + 1);
        if (key == "source") {
            same_source = value == text_digest(url);
        } else if (key == "text") {
            same_text = value == text_digest(text);
        } else if (key == "etag") {
            validators.etag = value;
        } else if (key == "last-modified") {
            validators.last_modified = value;
        }
    }
    if (!same_source || !same_text) return {};
    return validators;
}

// Writes `bytes` to `path` through a temporary file and a rename. The file keeps the mode mkostemp
// gives it, readable by the server's user alone (0600, as the unit's UMask=0077 asks).
std::optional<std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::string temporary = path.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return os_error("cannot create " + temporary, errno);
    std::optional<std::string> error;
    if (!write_all(fd.get(), bytes)) {
        error = os_error("cannot write " + temporary, errno);
    } else if (::fsync(fd.get()) != 0) {
        error = os_error("cannot flush " + temporary, errno);
    } else if (fd.reset(), ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = os_error("cannot rename to " + path.string(), errno);
    }
    if (error) ::unlink(temporary.c_str());
    return error;
}

}  // namespace

std::filesystem::path validators_path(const std::filesystem::path& cache_path) {
    return std::filesystem::path(cache_path.string() + ".validators");
}

std::variant<CachedTles, std::string> read_tle_cache(const std::filesystem::path& path,
                                                     std::chrono::system_clock::time_point now, std::string_view url,
                                                     std::size_t max_bytes) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return os_error("cannot read", errno);
    auto content = read_regular_file(path, max_bytes);
    if (auto* error = std::get_if<RegularFileError>(&content)) return "cannot read: " + error->message;
    std::string& text = std::get<std::string>(content);
    ParsedElementSets parsed = parse_element_set_text(text);
    if (parsed.entries.empty()) return std::string("holds no valid element set");
    std::optional<std::string> damage = cut_short(text, parsed.format);
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(status.st_mtim.tv_sec)));
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - modified);
    Validators validators = read_validators(validators_path(path), text, url);
    return CachedTles{std::move(parsed), std::move(text), std::max(age, std::chrono::seconds(0)), std::move(validators),
                      std::move(damage)};
}

CacheWriteOutcome write_tle_cache(const std::filesystem::path& path, std::string_view text,
                                  const Validators& validators, std::string_view url) {
    // The old validators go first: a crash between the two writes must not leave them beside a
    // text they do not describe (they are tied to it by its digest as well).
    const std::filesystem::path beside = validators_path(path);
    ::unlink(beside.c_str());
    if (auto error = replace_file(path, text)) return CacheWriteOutcome{std::move(*error)};
    if (!validators.empty() && fit_to_keep(validators.etag) && fit_to_keep(validators.last_modified)) {
        replace_file(beside, validators_text(validators, text, url));
    }
    // The renames themselves reach the disk with the directory.
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    if (const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
    return CacheWriteOutcome{};
}

}  // namespace ambrelis::kiosk
