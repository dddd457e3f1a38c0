// The configuration file: any UTF-8 text (the loader refuses other bytes before parsing).
//
// Properties: a refusal says why; an accepted configuration, written back as TOML and read again,
// gives the same configuration (no value is mapped onto something it cannot express). The writer is
// our own: toml++'s drops the first of the line feeds a string starts with.

#include <charconv>
#include <cmath>
#include <string>
#include <variant>

#include <simdjson.h>

#include "config/config.hpp"
#include "fuzz_check.hpp"
#include "quoted_text.hpp"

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
           same_number(a.observer.elevation_m, b.observer.elevation_m) && a.server == b.server && a.tle == b.tle &&
           a.sky.apparent == b.sky.apparent && same_number(a.sky.pressure_hpa, b.sky.pressure_hpa) &&
           same_number(a.sky.temperature_c, b.sky.temperature_c) &&
           same_number(a.sky.ut1_minus_utc_s, b.sky.ut1_minus_utc_s);
}

// A float that reads back as the same double, sign of zero included: shortest digits, always with a
// point or an exponent (else TOML reads an integer), nan and inf as TOML spells them.
void append_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view text(digits, static_cast<std::size_t>(written.ptr - digits));
    out += text;
    if (text.find_first_of(".eni") == std::string_view::npos) out += ".0";
}

std::string as_toml(const kiosk::Config& config) {
    std::string out = "[observer]\nname = ";
    fuzz::append_quoted(out, config.observer.name);
    out += "\nlatitude_deg = ";
    append_float(out, config.observer.latitude_deg);
    out += "\nlongitude_deg = ";
    append_float(out, config.observer.longitude_deg);
    out += "\nelevation_m = ";
    append_float(out, config.observer.elevation_m);
    if (config.observer.time_zone) {
        out += "\ntime_zone = ";
        fuzz::append_quoted(out, *config.observer.time_zone);
    }
    out += "\n[server]\nbind_addr = ";
    fuzz::append_quoted(out, config.server.bind_addr);
    out += "\nstatic_dir = ";
    fuzz::append_quoted(out, config.server.static_dir.string());
    out += "\nmax_stars = " + std::to_string(config.server.max_stars);
    out += "\nidle_timeout_s = " + std::to_string(config.server.idle_timeout_s);
    out += "\nrequest_head_timeout_s = " + std::to_string(config.server.request_head_timeout_s);
    out += "\nsend_timeout_s = " + std::to_string(config.server.send_timeout_s);
    out += "\n[tle]\nurl = ";
    fuzz::append_quoted(out, config.tle.url);
    out += "\nrefresh_hours = " + std::to_string(config.tle.refresh_hours);
    if (config.tle.cache_file) {
        out += "\ncache_file = ";
        fuzz::append_quoted(out, config.tle.cache_file->string());
    }
    if (config.tle.min_interval_minutes) {
        out += "\nmin_interval_minutes = " + std::to_string(*config.tle.min_interval_minutes);
    }
    out += config.sky.apparent ? "\n[sky]\npositions = \"apparent\"" : "\n[sky]\npositions = \"geometric\"";
    out += "\npressure_hpa = ";
    append_float(out, config.sky.pressure_hpa);
    out += "\ntemperature_c = ";
    append_float(out, config.sky.temperature_c);
    out += "\nut1_minus_utc_s = ";
    append_float(out, config.sky.ut1_minus_utc_s);
    out += "\n";
    return out;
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
    const std::string written = as_toml(config);
    const auto reread = kiosk::parse_config(written, "written.toml");
    const auto* again = std::get_if<kiosk::Config>(&reread);
    if (again == nullptr) {
        std::fprintf(stderr, "written back:\n%s\nrefused: %s\n", written.c_str(),
                     std::get<kiosk::ConfigError>(reread).message.c_str());
    }
    if (again != nullptr && !same_config(config, *again)) {
        std::fprintf(stderr, "written back:\n%s\nread again and written:\n%s\n", written.c_str(),
                     as_toml(*again).c_str());
    }
    FUZZ_CHECK(again != nullptr && same_config(config, *again));
    return 0;
}
