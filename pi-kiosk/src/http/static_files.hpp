#pragma once
// The static frontend: files below one directory, answered for GET and HEAD.
//
// The URI path is percent-decoded and resolved component by component ("." skipped; "..", NUL or
// invalid UTF-8 give 404), and the file is opened beneath the directory only: a symbolic link that
// leads outside it is 404, relative links within it work (with openat2, absolute links are 404 too). A name too long
// for the file system is 404 too. A directory is answered with its "index.html" when the path ends
// in "/", else with 307 to the path plus "/" (always a path on this server: "//js" -> "/js/").
// An If-Modified-Since date in the future is ignored. Files carry content-type, last-modified and accept-ranges;
// If-Modified-Since (304), If-Unmodified-Since (412) and one byte range (206 or 416) are honoured.
// Missing or unreadable files are 404 with an empty body; any other I/O error is 500 with an empty
// body and the error-level event "Failed to read file".

#include <filesystem>

#include "sync/run_on_pool.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::http {

// Files are read in pieces of this size.
inline constexpr std::size_t kFileChunkBytes = 64 * 1024;

// Where file-system work runs. `cache_first` tries each request on the I/O thread using only what
// the kernel holds in memory (cached path lookup, page-cache reads that never wait for the disk) and
// moves it to `blocking` when it would wait; `pool_only` always uses `blocking`.
enum class FileAccess { cache_first, pool_only };

Handler make_static_service(std::filesystem::path root, PoolExecutor blocking,
                            FileAccess access = FileAccess::cache_first);

// Marks HTML as not to be cached: if the first content-type header is visible ASCII (tab or
// 0x20..0x7E) and contains "text/html", sets cache-control to "no-cache" (replacing any value).
void apply_no_cache_html(Response& response);

// `inner` with apply_no_cache_html applied to each of its responses.
Handler no_cache_html(Handler inner);

}  // namespace ambrelis::kiosk::http
