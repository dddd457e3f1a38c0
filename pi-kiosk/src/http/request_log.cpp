/*
 * Logs the life of one request and times it. Construction starts a steady clock, and the later
 * events report the milliseconds since then. Start and end-of-stream events are built only when
 * debug logging is on, while failures are reported at error level regardless.
 */
#include "http/request_log.hpp"

#include <string>

#include "log/log.hpp"

namespace ambrelis::kiosk::http {
namespace {

std::string_view version_text(unsigned version) {
    switch (version) {
        case 10: return "HTTP/1.0";
        case 11: return "HTTP/1.1";
        default: return "HTTP/?";
    }
}

}  // namespace

// Only a reference is kept, so `request` must outlive this object. The clock is read before the
// level check because a failure needs its latency even with debug off.
RequestLog::RequestLog(const Request& request) : request_(request), start_(std::chrono::steady_clock::now()) {
    if (!log::enabled(spdlog::level::debug)) return;
    log::debug("started processing request", {{"method", request_.method_string()},
                                              {"uri", request_.target()},
                                              {"version", version_text(request_.version())}});
}

double RequestLog::elapsed_ms() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    // Dividing whole microseconds keeps the fraction: 1234 µs becomes 1.234 ms.
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
}

void RequestLog::finished(Status status) const {
    const unsigned code = static_cast<unsigned>(status);
    const bool failed = code >= 500 && code <= 599;
    if (!failed && !log::enabled(spdlog::level::debug)) return;
    const double latency = elapsed_ms();
    log::debug(
        "finished processing request",
        {{"method", request_.method_string()}, {"uri", request_.target()}, {"latency", latency}, {"status", code}});
    if (failed) {
        std::string classification = "Status code: " + std::to_string(code);
        // A 503 reads "Status code: 503 Service Unavailable"; a code without a known name keeps
        // the number alone.
        if (auto reason = bhttp::obsolete_reason(status); !reason.empty() && reason != "<unknown-status>") {
            classification += ' ';
            classification.append(reason);
        }
        log::error("response failed", {{"classification", classification}, {"latency", latency}});
    }
}

void RequestLog::end_of_stream() const {
    if (!log::enabled(spdlog::level::debug)) return;
    log::debug("end of stream",
               {{"method", request_.method_string()}, {"uri", request_.target()}, {"stream_duration", elapsed_ms()}});
}

void RequestLog::body_failed(std::string_view error) const {
    log::error("response failed", {{"classification", error}, {"latency", elapsed_ms()}});
}

}  // namespace ambrelis::kiosk::http
