#include "sky/curl_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace ambrelis::kiosk {
namespace {

std::string loader_error() {
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : "unknown reason";
}

// Finds `name` in `handle` and stores it in `slot`; false when the library lacks it.
template <class Function>
bool find_function(void* handle, const char* name, Function& slot) {
    void* address = ::dlsym(handle, name);
    if (address == nullptr) return false;
    slot = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

std::variant<CurlLibrary, std::string> load_curl_library(const char* file) {
    const std::string failed = std::string(file) + " could not be loaded: ";
    // RTLD_NOW: a library that lacks something its own dependencies need fails here, not mid-transfer.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return failed + loader_error();

    CurlLibrary lib{};
    const char* missing = nullptr;
    const auto find = [&](const char* name, auto& slot) {
        if (missing == nullptr && !find_function(handle, name, slot)) missing = name;
    };
    find("curl_global_init", lib.global_init);
    find("curl_global_cleanup", lib.global_cleanup);
    find("curl_easy_init", lib.easy_init);
    find("curl_easy_cleanup", lib.easy_cleanup);
    find("curl_easy_setopt", lib.easy_setopt);
    find("curl_easy_perform", lib.easy_perform);
    find("curl_easy_getinfo", lib.easy_getinfo);
    find("curl_easy_strerror", lib.easy_strerror);
    find("curl_easy_header", lib.easy_header);
    find("curl_slist_append", lib.slist_append);
    find("curl_slist_free_all", lib.slist_free_all);
    find("curl_url", lib.url);
    find("curl_url_set", lib.url_set);
    find("curl_url_get", lib.url_get);
    find("curl_url_cleanup", lib.url_cleanup);
    find("curl_free", lib.free);
    if (missing != nullptr) {
        // An older libcurl than the one the server was built against: unusable.
        ::dlclose(handle);
        return failed + "it has no " + missing;
    }
    return lib;
}

std::variant<const CurlLibrary*, std::string> curl_library() {
    static std::mutex mutex;
    static std::optional<CurlLibrary> loaded;
    std::lock_guard lock(mutex);
    if (!loaded) {
        auto attempt = load_curl_library(kCurlLibraryFile);
        if (auto* error = std::get_if<std::string>(&attempt)) return std::move(*error);
        const CurlLibrary& lib = std::get<CurlLibrary>(attempt);
        // libcurl's global state (with it the TLS library's), released at exit, after main has
        // returned: the runtime, and with it the download thread, has ended by then.
        if (const CURLcode code = lib.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            return std::string(kCurlLibraryFile) + " could not be set up: " + lib.easy_strerror(code);
        }
        std::atexit(lib.global_cleanup);
        loaded = lib;
    }
    return &*loaded;
}

}  // namespace ambrelis::kiosk
