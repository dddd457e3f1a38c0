#include "http/shared_body_files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "http/response.hpp"

namespace ambrelis::kiosk::http {
namespace {


// A memory file holding `bytes`, sealed against any change; empty on failure.
UniqueFd make_sealed_file(const std::string& bytes) {
    UniqueFd file(::memfd_create("shared-body", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file) return {};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return {};
        done += static_cast<std::size_t>(written);
    }
    if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return {};
    return file;
}

}  // namespace

std::shared_ptr<const UniqueFd> SharedBodyFiles::file_for(const std::shared_ptr<const std::string>& body) {
    if (!body || body->size() < kMinBytes) return nullptr;
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.body.expired(); });
    for (const auto& entry : entries_) {
        // The same string with the same owner: not a later one at the same address, nor another
        // part of the same owner (a pointer that aliases it).
        if (entry.bytes == body.get() && !entry.body.owner_before(body) && !body.owner_before(entry.body)) {
            return entry.file;
        }
    }
    UniqueFd file = make_sealed_file(*body);
    if (!file) return nullptr;
    if (entries_.size() == kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{body, body.get(), std::make_shared<const UniqueFd>(std::move(file))});
    return entries_.back().file;
}

std::shared_ptr<const UniqueFd> shared_body_file(const SharedBytes& body) {
    return SharedBodyFiles::instance().file_for(body);
}

SharedBodyFiles& SharedBodyFiles::instance() {
    static SharedBodyFiles files;
    return files;
}

}  // namespace ambrelis::kiosk::http
