#pragma once
// The process-wide structured logger: one line per event on standard output,
//   2000-01-01T12:00:00.000000Z  INFO ambrelis_pi_kiosk: observer name="Atlanta, GA" lat=33.749 lon=-84.388
// Text fields are always quoted and escaped, so a value that came from outside
// (a satellite name, a parser message) can never break a line or forge another one.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include <spdlog/common.h>

namespace ambrelis::kiosk::log {

// Environment variable holding the level filter: trace, debug, info, warn, error or off.
inline constexpr const char* kLevelEnvVar = "AMBRELIS_LOG";

class Field {
public:
    enum class Kind { text, signed_int, unsigned_int, real, boolean };

    Field(std::string_view name, std::string_view value) : name_(name), kind_(Kind::text), text_(value) {}
    Field(std::string_view name, const std::string& value) : Field(name, std::string_view(value)) {}
    Field(std::string_view name, const char* value) : Field(name, std::string_view(value)) {}
    Field(std::string_view name, double value) : name_(name), kind_(Kind::real), real_(value) {}
    Field(std::string_view name, bool value) : name_(name), kind_(Kind::boolean), boolean_(value) {}
    template <class Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>) Field(std::string_view name, Int value)
        : name_(name) {
        if constexpr (std::is_signed_v<Int>) {
            kind_ = Kind::signed_int;
            signed_ = value;
        } else {
            kind_ = Kind::unsigned_int;
            unsigned_ = value;
        }
    }

    // Appends " name=value" to out.
    void append_to(std::string& out) const;

private:
    std::string_view name_;
    Kind kind_;
    std::string_view text_{};
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double real_ = 0;
    bool boolean_ = false;
};

// Installs the logger; reads the level from AMBRELIS_LOG (default "info", also when unparsable).
// Safe to call more than once (tests); later calls only re-read the level.
void init_from_env();

// Parses a level filter text; returns false for anything that is not a plain level name.
bool parse_level(std::string_view text, spdlog::level::level_enum& level);

bool enabled(spdlog::level::level_enum level);

void event(spdlog::level::level_enum level, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view message, std::initializer_list<Field> fields = {}) {
    event(spdlog::level::trace, message, fields);
}
inline void debug(std::string_view message, std::initializer_list<Field> fields = {}) {
    event(spdlog::level::debug, message, fields);
}
inline void info(std::string_view message, std::initializer_list<Field> fields = {}) {
    event(spdlog::level::info, message, fields);
}
inline void warn(std::string_view message, std::initializer_list<Field> fields = {}) {
    event(spdlog::level::warn, message, fields);
}
inline void error(std::string_view message, std::initializer_list<Field> fields = {}) {
    event(spdlog::level::err, message, fields);
}

// Escapes text for a log line: quotes, backslashes and every control character are written
// as escapes, so the result is a single line. Used for all text fields.
void append_quoted(std::string& out, std::string_view text);

}  // namespace ambrelis::kiosk::log
