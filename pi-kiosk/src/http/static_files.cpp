#include "http/static_files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <optional>
#include <string>

#include "http/byte_range.hpp"
#include "http/content_type.hpp"
#include "http/http_date.hpp"
#include "http/url.hpp"
#include "text/utf8.hpp"
#include "files/unique_fd.hpp"
#include "log/log.hpp"

namespace ambrelis::kiosk::http {
namespace {

// The parts of a request the file lookup needs, copied so the lookup can run on another thread.
struct FileRequest {
    std::string path;  // still percent-encoded
    std::string query;
    bool has_query = false;
    bool head = false;
    std::optional<std::string> if_modified_since;
    std::optional<std::string> if_unmodified_since;
    std::optional<std::string> range;
    std::optional<std::string> if_range;
};

std::optional<std::string> header_value(const Request& request, Field name) {
    const auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    return std::string(it->value());
}

// Whether one try at a request may wait for the disk. Under FileAccess::cache_first the first try runs
// on the I/O thread and may not: it uses only what the kernel has in memory (lookup cache, page cache),
// and whatever would wait is tried again on the blocking pool, where it may.
enum class DiskWait { refused, allowed };

struct StaticRoot {
    UniqueFd dir;  // the directory, opened once: every file is opened beneath it
    PoolExecutor blocking;
    FileAccess access;
};

// The decoded path below the root ("/css/site.css"), "" for the root itself; nullopt for a path
// that must not be served.
std::optional<std::string> relative_file_path(std::string_view uri_path) {
    while (!uri_path.empty() && uri_path.front() == '/') uri_path.remove_prefix(1);
    const std::string decoded = percent_decode(uri_path);
    if (!is_valid_utf8(decoded)) return std::nullopt;
    std::string relative;
    std::string_view rest = decoded;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == ".." || component.find('\0') != std::string_view::npos) return std::nullopt;
        relative += '/';
        relative.append(component);
    }
    return relative;
}

Response read_failure(int error_number) {
    log::error("Failed to read file", {{"error", std::strerror(error_number)}});
    return Response::empty(Status::internal_server_error);
}

// Missing files and files the process may not read are 404; anything else is a failure.
Response open_failure(int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case EXDEV:  // the path leaves the directory (a link pointing outside, or an absolute link)
        case EBADF:  // the directory could not be opened when the service was made
            return Response::empty(Status::not_found);
        case ENAMETOOLONG:  // a client's mistake: no error line for it
            log::debug("file name too long");
            return Response::empty(Status::not_found);
        default: return read_failure(error_number);
    }
}

// Reads exactly `length` bytes at `offset` unless the file ends first; errno-style code on error.
// With DiskWait::refused the read takes only what is in the page cache and gives EAGAIN when it
// would have to wait for the disk.
int read_at(int fd, std::uint64_t offset, std::size_t length, std::string& out,
            DiskWait disk_wait = DiskWait::allowed) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        iovec target{out.data() + done, length - done};
        const ssize_t n = ::preadv2(fd, &target, 1, static_cast<off_t>(offset + done),
                                    disk_wait == DiskWait::refused ? RWF_NOWAIT : 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (disk_wait == DiskWait::refused && (errno == EAGAIN || errno == EOPNOTSUPP)) return EAGAIN;
            return errno;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return 0;
}

BodyPiece read_piece(const std::shared_ptr<const UniqueFd>& file, std::uint64_t offset, std::size_t length) {
    BodyPiece piece;
    if (const int err = read_at(file->get(), offset, length, piece.bytes); err != 0) {
        log::error("Failed to read file", {{"error", std::strerror(err)}});
        piece.error = std::strerror(err);
    }
    return piece;
}

// Everything after the first piece, read on the blocking pool one piece at a time.
std::function<asio::awaitable<BodyPiece>()> later_pieces(std::shared_ptr<const UniqueFd> file, std::uint64_t offset,
                                                         std::uint64_t end, PoolExecutor blocking) {
    auto position = std::make_shared<std::uint64_t>(offset);
    return [file = std::move(file), position, end, blocking]() {
        const std::uint64_t at = *position;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunkBytes, end - at));
        *position = at + length;
        return run_on_pool(blocking, [file, at, length]() noexcept { return read_piece(file, at, length); });
    };
}

// nullopt when a try with DiskWait::refused would have to wait for the disk.
std::optional<Response> serve_file(std::shared_ptr<const UniqueFd> file, const struct stat& st,
                                   std::string_view file_name, const FileRequest& request, PoolExecutor blocking,
                                   DiskWait disk_wait) {
    const std::int64_t modified_s = st.st_mtim.tv_sec;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::string last_modified = format_http_date(modified_s);

    if (request.if_unmodified_since) {
        const auto since = parse_http_date(*request.if_unmodified_since);
        if (since && modified_s > *since) return Response::empty(Status::precondition_failed);
    }
    if (request.if_modified_since) {
        // A date in the future is no valid validator: the whole file is sent.
        const auto since = parse_http_date(*request.if_modified_since);
        if (since && modified_s <= *since && *since <= static_cast<std::int64_t>(std::time(nullptr))) {
            Response res = Response::empty(Status::not_modified);
            res.headers.set(Field::last_modified, last_modified);
            return res;
        }
    }

    Response res;
    res.headers.set(Field::content_type, content_type_for(file_name));
    res.headers.set(Field::last_modified, last_modified);
    res.headers.set(Field::accept_ranges, "bytes");

    RangeDecision range;
    if (request.range) {
        const bool validator_matches =
            !request.if_range || parse_http_date(*request.if_range) == std::optional<std::int64_t>(modified_s);
        if (validator_matches) range = decide_range(*request.range, size);
    }
    if (range.unsatisfiable) {
        res.status = Status::range_not_satisfiable;
        res.headers.set(Field::content_range, "bytes */" + std::to_string(size));
        return res;
    }
    std::uint64_t start = 0, length = size;
    if (range.partial) {
        res.status = Status::partial_content;
        start = range.range.first;
        length = range.range.last - range.range.first + 1;
        res.headers.set(Field::content_range, "bytes " + std::to_string(range.range.first) + "-" +
                                                  std::to_string(range.range.last) + "/" + std::to_string(size));
    }

    PiecewiseBody body;
    body.length = length;
    if (!request.head && length > 0) {
        const auto first_length = static_cast<std::size_t>(std::min<std::uint64_t>(length, kFileChunkBytes));
        if (const int err = read_at(file->get(), start, first_length, body.first, disk_wait); err != 0) {
            if (err == EAGAIN && disk_wait == DiskWait::refused) return std::nullopt;
            return read_failure(err);
        }
        if (length > body.first.size()) {
            body.next = later_pieces(std::move(file), start + body.first.size(), start + length, blocking);
        }
    }
    res.body = std::move(body);
    return res;
}

// Kernels before 5.12 lack cached-only path lookup; then every request goes to the blocking pool.
std::atomic<bool> cached_open_supported{true};

// Whether the file open as `fd` is the directory open as `dir` or lies beneath it, by their paths;
// for kernels before 5.6 (and emulators) without openat2 and its RESOLVE_BENEATH.
bool lies_beneath(int dir, int fd) {
    const auto target = [](int descriptor) {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), ec).string();
    };
    const std::string root = target(dir), file = target(fd);
    if (root.empty() || file.compare(0, root.size(), root) != 0) return false;
    return file.size() == root.size() || root.back() == '/' || file[root.size()] == '/';  // the directory itself too
}

// Opens `relative` ("/css/site.css", "" for the directory itself) beneath the static directory,
// without blocking on special files and without ever leaving the directory (".." was refused
// before; symbolic links that lead outside fail with EXDEV); fills `st`. On failure the descriptor
// is empty and `error_number` says why; with DiskWait::refused, EAGAIN when some path component
// is not in the kernel's lookup cache. (fstat on an open file reads only the in-memory inode.)
UniqueFd open_for_reading(const StaticRoot& root, const std::string& relative, struct stat& st, DiskWait disk_wait,
                          int& error_number) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    const char* path = relative.empty() ? "." : relative.c_str() + 1;
    if (disk_wait == DiskWait::refused && !cached_open_supported.load(std::memory_order_relaxed)) {
        error_number = EAGAIN;
        return UniqueFd();
    }
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_BENEATH | (disk_wait == DiskWait::refused ? RESOLVE_CACHED : 0);
    UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, root.dir.get(), path, &how, sizeof how)));
    if (!fd && disk_wait == DiskWait::refused && (errno == ENOSYS || errno == EINVAL)) {
        cached_open_supported.store(false, std::memory_order_relaxed);
        error_number = EAGAIN;
        return fd;
    }
    if (!fd && errno == ENOSYS) {
        fd.reset(::openat(root.dir.get(), path, kFlags));
        if (fd && !lies_beneath(root.dir.get(), fd.get())) {
            fd.reset();
            errno = EXDEV;
        }
    }
    if (fd && ::fstat(fd.get(), &st) != 0) fd.reset();
    if (!fd) error_number = errno;
    return fd;
}

// The answer to a file request; nullopt when a cached-only attempt would have to wait for the disk.
std::optional<Response> lookup(const StaticRoot& root, const FileRequest& request, DiskWait disk_wait) {
    const auto relative = relative_file_path(request.path);
    if (!relative) return Response::empty(Status::not_found);
    std::string full = *relative;
    struct stat st {};
    int error_number = 0;
    UniqueFd fd = open_for_reading(root, full, st, disk_wait, error_number);
    if (error_number == EAGAIN && disk_wait == DiskWait::refused) return std::nullopt;
    if (!fd) return open_failure(error_number);
    if (S_ISDIR(st.st_mode)) {
        fd.reset();
        if (request.path.empty() || request.path.back() != '/') {
            // Always a path on this server: "//js" must not become "//js/", another host to a browser.
            std::string_view path = request.path;
            while (!path.empty() && path.front() == '/') path.remove_prefix(1);
            std::string location = "/" + std::string(path) + "/";
            if (request.has_query) location += "?" + request.query;
            Response res = Response::empty(Status::temporary_redirect);
            res.headers.set(Field::location, location);
            return res;
        }
        full += "/index.html";
        fd = open_for_reading(root, full, st, disk_wait, error_number);
        if (error_number == EAGAIN && disk_wait == DiskWait::refused) return std::nullopt;
        if (!fd) return open_failure(error_number);
    }
    auto file = std::make_shared<const UniqueFd>(std::move(fd));
    if (!S_ISREG(st.st_mode)) return Response::empty(Status::not_found);
    const auto slash = full.rfind('/');
    const std::string_view file_name =
        slash == std::string::npos ? std::string_view(full) : std::string_view(full).substr(slash + 1);
    return serve_file(std::move(file), st, file_name, request, root.blocking, disk_wait);
}

asio::awaitable<Response> run_no_cache_html(std::shared_ptr<const Handler> inner, RequestInfo request) {
    Response response = co_await (*inner)(std::move(request));
    apply_no_cache_html(response);
    co_return response;
}

}  // namespace

Handler make_static_service(std::filesystem::path root, PoolExecutor blocking, FileAccess access) {
    // A directory that cannot be opened serves nothing: every request is then 404.
    UniqueFd dir(::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto shared_root = std::make_shared<const StaticRoot>(StaticRoot{std::move(dir), blocking, access});
    return [shared_root](RequestInfo info) {
        const Request& req = *info.request;
        FileRequest request{std::string(info.path),
                            std::string(info.query),
                            info.has_query,
                            info.method == bhttp::verb::head,
                            header_value(req, Field::if_modified_since),
                            header_value(req, Field::if_unmodified_since),
                            header_value(req, Field::range),
                            header_value(req, Field::if_range)};
        if (shared_root->access == FileAccess::cache_first) {
            if (auto answer = lookup(*shared_root, request, DiskWait::refused)) return ready(std::move(*answer));
        }
        return run_on_pool(shared_root->blocking, [shared_root, request = std::move(request)]() noexcept {
            return *lookup(*shared_root, request, DiskWait::allowed);
        });
    };
}

void apply_no_cache_html(Response& response) {
    const auto it = response.headers.find(Field::content_type);
    if (it == response.headers.end()) return;
    const std::string_view value = it->value();
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return;
    }
    if (value.find("text/html") != std::string_view::npos) response.headers.set(Field::cache_control, "no-cache");
}

Handler no_cache_html(Handler inner) {
    auto shared_inner = std::make_shared<const Handler>(std::move(inner));
    return [shared_inner](RequestInfo request) { return run_no_cache_html(shared_inner, std::move(request)); };
}

}  // namespace ambrelis::kiosk::http
