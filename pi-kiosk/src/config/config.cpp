/*
 * Finds the configuration file, parses it as TOML and lays its values over the built-in defaults.
 * load_config picks the path and checks the bytes, parse_config turns the text into a document,
 * and map_document takes the tables one after another through TableMapper. The first unacceptable
 * value throws MappingError; parse_config catches that as well as the parser's own error and
 * returns either as a ConfigError. Since mapping starts from default_config, a file needs to name
 * only what it changes.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include <toml++/toml.h>

#include "ambrelis/core/observer.hpp"
#include "config/time_zone.hpp"
#include "files/whole_file.hpp"
#include "log/log.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

// A mapping failure; carries the whole message and ends the load.
struct MappingError {
    std::string message;
};

// " at line 3, column 7 of config.toml"
std::string describe_position(const toml::source_region& region) {
    // TOML source lines count from 1, so 0 marks a node with no known place and the message ends
    // without a position.
    if (region.begin.line == 0) return {};
    std::string text =
        " at line " + std::to_string(region.begin.line) + ", column " + std::to_string(region.begin.column);
    if (region.path && !region.path->empty()) text += " of " + *region.path;
    return text;
}

// "integer 5", "string \"abc\"", "table" — the kind of a value and, for scalars, the value itself.
std::string describe_value(const toml::node& node) {
    std::ostringstream text;
    switch (node.type()) {
        case toml::node_type::string: text << "string " << *node.as_string(); break;
        case toml::node_type::integer: text << "integer " << *node.as_integer(); break;
        case toml::node_type::floating_point: text << "floating point " << *node.as_floating_point(); break;
        case toml::node_type::boolean: text << "boolean " << *node.as_boolean(); break;
        case toml::node_type::date: text << "date " << *node.as_date(); break;
        case toml::node_type::time: text << "time " << *node.as_time(); break;
        case toml::node_type::date_time: text << "date-time " << *node.as_date_time(); break;
        case toml::node_type::array: text << "array"; break;
        case toml::node_type::table: text << "table"; break;
        case toml::node_type::none: text << "nothing"; break;
    }
    return text.str();
}

// Reads the listed keys of one of the three tables; absent keys leave the target untouched
// (it already holds the default), any other key is never looked at.
class TableMapper {
public:
    // Keeps a reference and a view, not copies: the table and the name must outlive the mapper.
    // map_document passes string literals and tables of the document it is still reading.
    TableMapper(const toml::table& table, std::string_view table_name) : table_(table), table_name_(table_name) {}

    void text(std::string_view key, std::string& target) const {
        const toml::node* node = table_.get(key);
        if (node == nullptr) return;
        if (const auto* value = node->as_string()) {
            target = value->get();
            return;
        }
        // Reached only for a present key of another type. Nothing is converted: name = 5 stops the
        // load instead of becoming the text "5".
        fail("invalid type", *node, key, "a string");
    }

    void real(std::string_view key, double& target) const {
        const toml::node* node = table_.get(key);
        if (node == nullptr) return;
        if (const auto* value = node->as_floating_point()) {
            target = value->get();
        } else if (const auto* integer = node->as_integer()) {
            // TOML gives 33 and 33.0 different types; accepting the integer lets latitude_deg = 33
            // read as 33.0.
            target = static_cast<double>(integer->get());
        } else {
            fail("invalid type", *node, key, "a floating point number");
        }
    }

    // A real number that must be finite and, when limits are given, within [min, max]: an observer
    // that no sky can be computed for must stop the start, not serve an empty sky for ever.
    void finite_real(std::string_view key, double& target, double min = -HUGE_VAL, double max = HUGE_VAL) const {
        const toml::node* node = table_.get(key);
        if (node == nullptr) return;
        // Read into a local first, so that target keeps its old value when a check below throws.
        double value = target;
        real(key, value);
        // TOML can write inf and nan. This test must come before the range test: nan compares
        // false with both limits and would pass it.
        if (!std::isfinite(value)) fail("invalid value", *node, key, "a finite number");
        // The limits themselves are accepted: for a latitude 90.0 passes and 90.5 fails with "a
        // number from -90 to 90".
        if (value < min || value > max) {
            fail("invalid value", *node, key, "a number from " + number_text(min) + " to " + number_text(max));
        }
        target = value;
    }

    // Reads a whole number into an unsigned target. TOML integers are signed 64-bit, so the sign
    // is tested before the conversion, which would turn -1 into a huge count.
    template <class Unsigned>
    void count(std::string_view key, Unsigned& target) const {
        const toml::node* node = table_.get(key);
        if (node == nullptr) return;
        const auto* integer = node->as_integer();
        if (integer == nullptr) fail("invalid type", *node, key, "a non-negative integer");
        const std::int64_t value = integer->get();
        if (value < 0) fail("invalid value", *node, key, "a non-negative integer");
        // Compiled in only for targets that cannot hold the largest TOML integer. A 32-bit target
        // refuses 4294967296, which the cast below would wrap to 0; a 64-bit one holds every
        // non-negative value, so there is nothing to test.
        if constexpr (std::numeric_limits<Unsigned>::max() < std::numeric_limits<std::int64_t>::max()) {
            if (static_cast<std::uint64_t>(value) > std::numeric_limits<Unsigned>::max()) {
                fail("invalid value", *node, key,
                     "an integer of at most " + std::to_string(std::numeric_limits<Unsigned>::max()));
            }
        }
        target = static_cast<Unsigned>(value);
    }

private:
    // A stream writes a limit as -90, where std::to_string would give -90.000000.
    static std::string number_text(double value) {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    // Throws instead of returning, so callers can go on as if the value were good. max_stars = -1
    // gives: invalid value: integer -1, expected a non-negative integer for key "max_stars" in
    // table [server], then the position.
    [[noreturn]] void fail(std::string_view what, const toml::node& node, std::string_view key,
                           std::string_view expected) const {
        throw MappingError{std::string(what) + ": " + describe_value(node) + ", expected " + std::string(expected) +
                           " for key \"" + std::string(key) + "\" in table [" + std::string(table_name_) + "]" +
                           describe_position(node.source())};
    }

    const toml::table& table_;
    std::string_view table_name_;
};

// The top-level key `name`, which must be a table when present (standard or inline).
const toml::table* find_table(const toml::table& document, std::string_view name, std::string_view struct_name) {
    // Null means the table is absent, and map_document then leaves that section at its defaults.
    // Another type under the name, such as server = 5, ends the load. struct_name only words the
    // message.
    const toml::node* node = document.get(name);
    if (node == nullptr) return nullptr;
    if (const auto* table = node->as_table()) return table;
    throw MappingError{"invalid type: " + describe_value(*node) + ", expected struct " + std::string(struct_name) +
                       " for key \"" + std::string(name) + "\"" + describe_position(node->source())};
}

// Checks run in the order written and the first failure throws, so a file with two bad values
// reports one of them; the partly filled config is dropped with the exception.
Config map_document(const toml::table& document) {
    Config config = default_config();
    if (const auto* table = find_table(document, "observer", "ObserverConfig")) {
        const TableMapper observer(*table, "observer");
        observer.text("name", config.observer.name);
        observer.finite_real("latitude_deg", config.observer.latitude_deg, -90.0, 90.0);
        observer.finite_real("longitude_deg", config.observer.longitude_deg, -360.0, 360.0);
        observer.finite_real("elevation_m", config.observer.elevation_m);
        // The node is fetched here too because the message for a rejected zone needs its position.
        // Without the key, time_zone stays nullopt and start() reads no zone.
        if (const toml::node* node = table->get("time_zone")) {
            std::string time_zone;
            observer.text("time_zone", time_zone);
            if (auto problem = time_zone_problem(time_zone, kZoneInfoDir)) {
                throw MappingError{"invalid value: \"" + time_zone + "\" (" + *problem +
                                   ") for key \"time_zone\" in table [observer]" + describe_position(node->source())};
            }
            config.observer.time_zone = std::move(time_zone);
        }
    }
    if (const auto* table = find_table(document, "server", "ServerConfig")) {
        const TableMapper server(*table, "server");
        server.text("bind_addr", config.server.bind_addr);
        // The mapper writes strings, so the path goes through one; filling it with the current
        // path first keeps the default when the key is absent.
        std::string static_dir = config.server.static_dir.string();
        server.text("static_dir", static_dir);
        config.server.static_dir = std::filesystem::path(static_dir);
        server.count("max_stars", config.server.max_stars);
        server.count("idle_timeout_s", config.server.idle_timeout_s);
        server.count("request_head_timeout_s", config.server.request_head_timeout_s);
        server.count("send_timeout_s", config.server.send_timeout_s);
    }
    if (const auto* table = find_table(document, "tle", "TleConfig")) {
        const TableMapper tle(*table, "tle");
        tle.text("url", config.tle.url);
        tle.count("refresh_hours", config.tle.refresh_hours);
        // An empty cache_file counts as a missing key: the option stays unset.
        std::string cache_file;
        tle.text("cache_file", cache_file);
        if (!cache_file.empty()) config.tle.cache_file = std::filesystem::path(cache_file);
        // Presence is tested apart from the value so that an explicit 0 is stored as 0, distinct
        // from the nullopt of an absent key.
        if (table->contains("min_interval_minutes")) {
            std::uint64_t minutes = 0;
            tle.count("min_interval_minutes", minutes);
            config.tle.min_interval_minutes = minutes;
        }
    }
    if (const auto* table = find_table(document, "sky", "SkyConfig")) {
        const TableMapper sky(*table, "sky");
        if (const toml::node* node = table->get("positions")) {
            std::string positions;
            sky.text("positions", positions);
            // The match is exact, so "Apparent" with a capital is refused too.
            if (positions != "geometric" && positions != "apparent") {
                throw MappingError{"invalid value: string " + positions +
                                   ", expected \"geometric\" or \"apparent\" for key \"positions\" in table [sky]" +
                                   describe_position(node->source())};
            }
            config.sky.apparent = positions == "apparent";
        }
        // Beyond these limits the refraction model means nothing (ERFA's own clamps: 0 to 10000 hPa,
        // -150 to 200 C); |UT1 - UTC| is kept under 0.9 s by definition.
        sky.finite_real("pressure_hpa", config.sky.pressure_hpa, 0.0, 1200.0);
        sky.finite_real("temperature_c", config.sky.temperature_c, -90.0, 60.0);
        sky.finite_real("ut1_minus_utc_s", config.sky.ut1_minus_utc_s, -1.0, 1.0);
    }
    return config;
}

// A variable that is unset or not valid UTF-8 gives way to the default path.
std::string config_path() {
    const char* value = std::getenv(kConfigEnvVar);
    if (value != nullptr && is_valid_utf8(value)) return value;
    return kDefaultConfigPath;
}

}  // namespace

// Both the base that map_document overwrites and the whole result when there is no file, so the
// two routes agree on what is left unset. The sky section is not listed and keeps the initial
// values of its type.
Config default_config() {
    const core::Observer observer = core::Observer::atlanta();
    return Config{
        ObserverConfig{observer.name, observer.latitude_deg, observer.longitude_deg, observer.elevation_m,
                       std::nullopt},
        ServerConfig{"0.0.0.0:3000", std::filesystem::path("./static"), 40, 60, 10, 60},
        TleConfig{kDefaultTleUrl, 6, std::nullopt, std::nullopt},
    };
}

// source_name only labels positions in error messages; no file is opened here. Exceptions other
// than the two caught, such as std::bad_alloc, pass through to the caller.
std::variant<Config, ConfigError> parse_config(std::string_view toml_text, std::string_view source_name) {
    try {
        const toml::table document = toml::parse(toml_text, source_name);
        return map_document(document);
    } catch (const toml::parse_error& error) {
        return ConfigError{std::string(error.description()) + describe_position(error.source())};
    } catch (const MappingError& error) {
        return ConfigError{error.message};
    }
}

std::variant<Config, ConfigError> load_config() {
    const std::string path = config_path();
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) {
        log::info("no config file — using defaults");
        return default_config();
    }
    auto content = read_whole_file(path);
    // Once the file is known to exist, a failed read is an error: falling back to defaults would
    // start the server with settings the file was meant to replace.
    if (auto* error = std::get_if<FileError>(&content)) return ConfigError{error->message()};
    const std::string& text = std::get<std::string>(content);
    if (!is_valid_utf8(text)) return ConfigError{"invalid UTF-8 in " + path};
    return parse_config(text, path);
}

}  // namespace ambrelis::kiosk
