#include "api/health.hpp"

#include <cstdlib>
#include <string>

#include "text/utf8.hpp"
#include "json/json_writer.hpp"

namespace ambrelis::kiosk::api {

std::string app_version() {
    const char* value = std::getenv(kVersionEnvVar);
    if (value == nullptr || !is_valid_utf8(value)) return kDefaultVersion;
    return value;
}

http::Response health() {
    std::string body;
    body.reserve(80);
    JsonWriter json(body);
    // Members in ascending order of their names, as a generic JSON object would hold them.
    json.begin_object();
    json.key("service");
    json.string("ambrelis-pi-kiosk");
    json.key("status");
    json.string("ok");
    json.key("version");
    json.string(app_version());
    json.end_object();
    return http::Response::json(std::move(body));
}

}  // namespace ambrelis::kiosk::api
