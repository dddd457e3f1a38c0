#pragma once
// Large shared bodies (a published snapshot, sent to every client that asks until the next one)
// kept also in a sealed memory file, so that a connection sends them with sendfile: the kernel
// passes the file's pages to the socket instead of copying the bytes from user memory each time.
// The file is written once, on the first request for a body, and closed when the body is gone and
// no connection is sending it.

#include <utility>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/unique_fd.hpp"

namespace ambrelis::kiosk::http {

class SharedBodyFiles {
public:
    // Bodies smaller than this are written from memory: the copy costs less than the file.
    static constexpr std::size_t kMinBytes = 32 * 1024;

    // The file holding `body`'s bytes, made on first use; null when `body` is smaller than
    // kMinBytes or the file could not be made (the body is then written from memory).
    std::shared_ptr<const UniqueFd> file_for(const std::shared_ptr<const std::string>& body);

    // The files of every connection of the process.
    static SharedBodyFiles& instance();

private:
    struct Entry {
        std::weak_ptr<const std::string> body;
        const std::string* bytes;  // compared, never followed
        std::shared_ptr<const UniqueFd> file;
    };
    // Bodies with a file at once: a new one pushes the oldest out (its file stays open while a
    // connection still sends it).
    static constexpr std::size_t kMaxEntries = 4;

    std::mutex mutex_;
    std::vector<Entry> entries_;  // oldest first
};

}  // namespace ambrelis::kiosk::http
