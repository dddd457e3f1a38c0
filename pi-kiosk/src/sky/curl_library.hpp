#pragma once
// libcurl, loaded by the first download instead of at start.
//
// libcurl brings some forty shared libraries (TLS, Kerberos, LDAP, SSH, IDN, ...). Mapped and
// relocated by the dynamic loader before main, they were most of the time from the server's
// spawn to its first answer. The server is therefore not linked with libcurl: the download
// thread loads it with dlopen when a transfer first needs it and calls it through this table.
// A system whose libcurl is missing or broken still serves everything else; each download then
// fails with the loader's reason, which the element-set loop logs ("TLE fetch failed").
//
// The header is only read for its types and constants; no symbol of libcurl is linked.

#include <curl/curl.h>

#include <string>
#include <variant>

namespace ambrelis::kiosk {

// The file loaded: the run-time name (soname) of libcurl's current interface.
inline constexpr const char* kCurlLibraryFile = "libcurl.so.4";

// The libcurl functions the downloads call.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_global_cleanup) global_cleanup;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_header) easy_header;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_free) free;
};

// Loads `file` (a name the dynamic loader searches for, or a path) and finds every function of the
// table in it. The library stays loaded for the life of the process. On failure, why, naming the
// file: "libcurl.so.4 could not be loaded: <the loader's reason>".
std::variant<CurlLibrary, std::string> load_curl_library(const char* file);

// kCurlLibraryFile, loaded and set up (curl_global_init, and its cleanup at exit) by the first
// call that succeeds; later calls return the same table. A failure is not remembered: the next
// call tries again, so a library installed meanwhile is found. Safe from any thread.
std::variant<const CurlLibrary*, std::string> curl_library();

}  // namespace ambrelis::kiosk
