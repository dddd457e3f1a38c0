#pragma once
// The server's configuration: one TOML file read once at start.
//
// Every table and every key is optional and has its own default, so a kiosk with no
// configuration file at all comes up on port 3000 for the default observer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ambrelis::kiosk {

// Environment variable naming the configuration file; "config.toml" when unset.
inline constexpr const char* kConfigEnvVar = "AMBRELIS_CONFIG";
inline constexpr const char* kDefaultConfigPath = "config.toml";

// Public source of the visual-satellites group as three-line element sets.
inline constexpr const char* kDefaultTleUrl = "https://celestrak.org/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle";

struct ObserverConfig {
    std::string name;
    double latitude_deg;
    double longitude_deg;
    double elevation_m;
    // An IANA time-zone name, checked against the system's database when loaded; none: not set.
    std::optional<std::string> time_zone = std::nullopt;

    friend bool operator==(const ObserverConfig&, const ObserverConfig&) = default;
};

struct ServerConfig {
    std::string bind_addr;
    // "./static" when the key is missing.
    std::filesystem::path static_dir;
    std::size_t max_stars;
    // How long a connection may wait between requests, take for a request's head from its first
    // byte, and take to receive one response or stream event; 0: no limit.
    std::uint64_t idle_timeout_s = 60;
    std::uint64_t request_head_timeout_s = 10;
    std::uint64_t send_timeout_s = 60;

    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

struct TleConfig {
    std::string url;
    std::uint64_t refresh_hours;
    // Where the text of the last successful download is kept across restarts; none: nothing kept.
    std::optional<std::filesystem::path> cache_file;
    // The shortest pause between two downloads from an http(s) source, in minutes; none: 2 hours.
    // Lower it only for a mirror on one's own network.
    std::optional<std::uint64_t> min_interval_minutes;

    friend bool operator==(const TleConfig&, const TleConfig&) = default;
};

// [sky]: which positions the snapshot, the satellite and the passes documents give.
struct SkyConfig {
    // "geometric" (the default) or "apparent".
    bool apparent = false;
    // The air for refraction in apparent mode; pressure 0 turns refraction off.
    double pressure_hpa = 1013.25;
    double temperature_c = 15.0;
    // UT1 - UTC, seconds, from -1 to 1.
    double ut1_minus_utc_s = 0.0;

    friend bool operator==(const SkyConfig&, const SkyConfig&) = default;
};

struct Config {
    ObserverConfig observer;
    ServerConfig server;
    TleConfig tle;
    SkyConfig sky = {};

    friend bool operator==(const Config&, const Config&) = default;
};

struct ConfigError {
    std::string message;
};

// The configuration used when the file or a table or key is missing.
Config default_config();

// Reads the file named by AMBRELIS_CONFIG (when set and valid UTF-8) or "config.toml".
// A path that cannot be probed gives the defaults and one info line; a file that cannot be
// read, is not UTF-8 or does not map onto Config gives an error.
std::variant<Config, ConfigError> load_config();

// Maps a TOML document onto Config. source_name appears in error positions.
std::variant<Config, ConfigError> parse_config(std::string_view toml_text, std::string_view source_name);

}  // namespace ambrelis::kiosk
