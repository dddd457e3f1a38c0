/*
 * Builds one text line per event and hands it to a single spdlog logger that writes to standard
 * output with UTC timestamps. The logger is created on first use and shared by the whole process,
 * so the level set from the environment applies to every later event. An event is tested against
 * that level first, then its fields are appended to the message in the order given, with text
 * values quoted and escaped on the way.
 */
#include "log/log.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace ambrelis::kiosk::log {
namespace {

constexpr const char* kTarget = "ambrelis_pi_kiosk";

// Upper-case, fixed-width level names ("INFO", " WARN") for the %* flag.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view text;
        switch (msg.level) {
            case spdlog::level::trace: text = "TRACE"; break;
            case spdlog::level::debug: text = "DEBUG"; break;
            case spdlog::level::info: text = " INFO"; break;
            case spdlog::level::warn: text = " WARN"; break;
            case spdlog::level::err: text = "ERROR"; break;
            case spdlog::level::critical: text = "ERROR"; break;
            default: text = "  OFF"; break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    // The pattern formatter copies its custom flags through this when it is itself cloned; the
    // flag has no state, so a new one is equivalent.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::shared_ptr<spdlog::logger> make_logger() {
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(kTarget, std::move(sink));
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag must be registered before set_pattern, which compiles the pattern and looks up %*
    // at that moment.
    formatter->add_flag<LevelFlag>('*');
    formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
    logger->set_formatter(std::move(formatter));
    // Every event is flushed at once: the log is read live (journal, tests), and events are rare.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

spdlog::logger& logger() {
    // A function-local static is initialized once even when several threads log first; an event
    // before init_from_env gets spdlog's default level, info.
    static std::shared_ptr<spdlog::logger> instance = make_logger();
    return *instance;
}

}  // namespace

bool parse_level(std::string_view text, spdlog::level::level_enum& level) {
    struct Name {
        std::string_view text;
        spdlog::level::level_enum level;
    };
    static constexpr Name kNames[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"off", spdlog::level::off},
    };
    // Spaces and tabs are dropped and ASCII letters lowered before an exact match, so " Warn "
    // gives warn; level is left untouched when nothing matches.
    std::string lowered;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        lowered.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    for (const auto& name : kNames) {
        if (lowered == name.text) {
            level = name.level;
            return true;
        }
    }
    return false;
}

void init_from_env() {
    auto level = spdlog::level::info;
    if (const char* value = std::getenv(kLevelEnvVar)) {
        if (!parse_level(value, level)) level = spdlog::level::info;
    }
    logger().set_level(level);
}

bool enabled(spdlog::level::level_enum level) { return logger().should_log(level); }

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char ch : text) {
        // As a signed char, a UTF-8 byte of 0x80 or more would be negative and pass the c < 0x20
        // test; unsigned, it is copied as is.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void Field::append_to(std::string& out) const {
    out.push_back(' ');
    out.append(name_);
    out.push_back('=');
    switch (kind_) {
        case Kind::text: append_quoted(out, text_); break;
        case Kind::signed_int: fmt::format_to(std::back_inserter(out), "{}", signed_); break;
        case Kind::unsigned_int: fmt::format_to(std::back_inserter(out), "{}", unsigned_); break;
        case Kind::real: fmt::format_to(std::back_inserter(out), "{}", real_); break;
        case Kind::boolean: out += boolean_ ? "true" : "false"; break;
    }
}

void event(spdlog::level::level_enum level, std::string_view message, std::initializer_list<Field> fields) {
    auto& log = logger();
    // Tested before the line is built, so a filtered event costs no formatting or allocation.
    if (!log.should_log(level)) return;
    std::string line(message);
    for (const auto& field : fields) field.append_to(line);
    // Passed as a finished string view, not as a format string, so braces in the message or a
    // field value are printed literally.
    log.log(level, spdlog::string_view_t(line.data(), line.size()));
}

}  // namespace ambrelis::kiosk::log
