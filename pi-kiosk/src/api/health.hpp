#pragma once
// GET /api/v1/health: {"service":"ambrelis-pi-kiosk","status":"ok","version":...}

#include <string>

#include "ambrelis/version.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::api {

// Environment variable holding the version the health document reports.
inline constexpr const char* kVersionEnvVar = "APP_VERSION";
inline constexpr const char* kDefaultVersion = ambrelis::kVersion;

// The version text: APP_VERSION; the build's version when unset or not valid UTF-8.
std::string app_version();

// The health document. Nothing in it changes while the server runs (the version is read from the
// environment here), so the route renders it once. Each answer copies its few bytes: a shared
// reference would be one count that every connection thread writes.
std::string health_document();

http::Response health(const std::string& document);

}  // namespace ambrelis::kiosk::api
