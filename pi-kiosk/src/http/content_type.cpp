/*
 * Finds the media type of a static file by taking the text after the last dot of its name and
 * scanning a fixed table for it in order. Names without a usable extension, and extensions missing
 * from the table, get the generic binary type, so callers always receive a value. The returned
 * views point at string literals and never expire.
 */
#include "http/content_type.hpp"

#include <array>
#include <utility>

namespace ambrelis::kiosk::http {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTypes = {{
    {"html", "text/html"},        {"htm", "text/html"},
    {"css", "text/css"},          {"js", "text/javascript"},
    {"mjs", "text/javascript"},   {"json", "application/json"},
    {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain"},        {"csv", "text/csv"},
    {"xml", "text/xml"},          {"svg", "image/svg+xml"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},       {"avif", "image/avif"},
    {"ico", "image/x-icon"},      {"bmp", "image/bmp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},
    {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
    {"zip", "application/zip"},   {"gz", "application/gzip"},
    {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},         {"mp4", "video/mp4"},
    {"webm", "video/webm"},       {"tle", "text/plain"},
    {"toml", "text/plain"},       {"md", "text/markdown"},
}};

// Folds only the ASCII letters of `a`, independent of locale; `lower` is compared as it stands, so
// every key in kTypes must be written in lower case to match.
bool equal_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view content_type_for(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    // A leading dot alone is no extension: ".html" is binary, while "a.tar.gz" is looked up as
    // "gz".
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    const auto extension = file_name.substr(dot + 1);
    for (const auto& [ext, type] : kTypes) {
        if (equal_ignoring_case(extension, ext)) return type;
    }
    return "application/octet-stream";
}

}  // namespace ambrelis::kiosk::http
