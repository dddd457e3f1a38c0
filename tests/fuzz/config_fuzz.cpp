// The configuration file: any UTF-8 text (the loader refuses other bytes before parsing).
//
// Properties: a refusal says why; an accepted configuration, written back as TOML by toml++ and
// read again, gives the same configuration (no value is mapped onto something it cannot express).

#include <cmath>
#include <sstream>
#include <string>
#include <variant>

#include <simdjson.h>
#include <toml++/toml.h>

#include "config/config.hpp"
#include "fuzz_check.hpp"

using namespace ambrelis;

namespace {

// Equal, with the same sign for zeros, or both NaN.
bool same_number(double a, double b) {
    return a == b ? std::signbit(a) == std::signbit(b) : std::isnan(a) && std::isnan(b);
}

bool same_config(const kiosk::Config& a, const kiosk::Config& b) {
    return a.observer.name == b.observer.name && a.observer.time_zone == b.observer.time_zone &&
           same_number(a.observer.latitude_deg, b.observer.latitude_deg) &&
           same_number(a.observer.longitude_deg, b.observer.longitude_deg) &&
           same_number(a.observer.elevation_m, b.observer.elevation_m) && a.server == b.server && a.tle == b.tle;
}

std::string as_toml(const kiosk::Config& config) {
    toml::table observer{{"name", config.observer.name},
                         {"latitude_deg", config.observer.latitude_deg},
                         {"longitude_deg", config.observer.longitude_deg},
                         {"elevation_m", config.observer.elevation_m}};
    if (config.observer.time_zone) observer.insert("time_zone", *config.observer.time_zone);
    const toml::table server{{"bind_addr", config.server.bind_addr},
                             {"static_dir", config.server.static_dir->string()},
                             {"max_stars", static_cast<std::int64_t>(config.server.max_stars)},
                             {"idle_timeout_s", static_cast<std::int64_t>(config.server.idle_timeout_s)},
                             {"request_head_timeout_s", static_cast<std::int64_t>(config.server.request_head_timeout_s)},
                             {"send_timeout_s", static_cast<std::int64_t>(config.server.send_timeout_s)}};
    toml::table tle{{"url", config.tle.url}, {"refresh_hours", static_cast<std::int64_t>(config.tle.refresh_hours)}};
    if (config.tle.cache_file) tle.insert("cache_file", config.tle.cache_file->string());
    const toml::table document{{"observer", observer}, {"server", server}, {"tle", tle}};
    std::ostringstream text;
    text << toml::toml_formatter(document);
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (!simdjson::validate_utf8(text)) return -1;  // not kept in the corpus

    const auto parsed = kiosk::parse_config(text, "fuzz.toml");
    if (const auto* error = std::get_if<kiosk::ConfigError>(&parsed)) {
        FUZZ_CHECK(!error->message.empty());
        return 0;
    }
    const auto& config = std::get<kiosk::Config>(parsed);
    FUZZ_CHECK(config.server.static_dir.has_value());
    const std::string written = as_toml(config);
    const auto reread = kiosk::parse_config(written, "written.toml");
    const auto* again = std::get_if<kiosk::Config>(&reread);
    if (again == nullptr) {
        std::fprintf(stderr, "written back:\n%s\nrefused: %s\n", written.c_str(),
                     std::get<kiosk::ConfigError>(reread).message.c_str());
    }
    FUZZ_CHECK(again != nullptr && same_config(config, *again));
    return 0;
}
