#include "api/health.hpp"

#include <cstdlib>
#include <string>

#include "text/utf8.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk::api {

std::string app_version() {
    const char* value = std::getenv(kVersionEnvVar);
    // The null test must come first, because the UTF-8 check reads the text.
    if (value == nullptr || !is_valid_utf8(value)) return kDefaultVersion;
    return value;
}

namespace {

// The record is the version text; the other members are constant.
constexpr auto kHealthRecord = json_record<std::string>({
    {"service", [](JsonWriter& json, const std::string&, KeyOrder) { json.string("ambrelis-pi-kiosk"); }},
    {"status", [](JsonWriter& json, const std::string&, KeyOrder) { json.string("ok"); }},
    {"version", [](JsonWriter& json, const std::string& version, KeyOrder) { json.string(version); }},
});

}  // namespace

std::string health_document() { return kHealthRecord.text(app_version(), KeyOrder::sorted, 80); }

http::Response health(const std::string& document) {
    return http::Response::json(document);
}

}  // namespace ambrelis::kiosk::api
