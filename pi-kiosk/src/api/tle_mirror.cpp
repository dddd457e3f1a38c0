/*
 * Serves the held element-set text with an ETag and a Last-Modified date, and answers 304 without
 * a body when the request's conditions show the client already has it.
 */
#include "api/tle_mirror.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "http/conditional_get.hpp"
#include "http/http_date.hpp"

namespace ambrelis::kiosk::api {
namespace {

// HTTP dates carry whole seconds, so 10.9 s becomes 10; comparing finer values would make an
// unchanged text look newer than its own date.
std::int64_t unix_seconds(std::chrono::system_clock::time_point instant) {
    return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

}  // namespace

http::Response get_tle_text(const AppState& state, const http::RequestInfo& request) {
    if (!state.tle_status) return http::Response::empty(http::Status::service_unavailable);
    TleSourceReport report = state.tle_status->report();
    if (!report.text || !report.received) return http::Response::empty(http::Status::service_unavailable);

    // An entity tag is a quoted string in HTTP, so the quotes belong to the value.
    const std::string etag = "\"" + report.text_digest + "\"";
    const std::int64_t modified_s = unix_seconds(*report.received);
    const std::string last_modified = http::format_http_date(modified_s);
    const bool not_modified =
        request.request != nullptr &&
        http::is_not_modified(*request.request, etag, modified_s, unix_seconds(std::chrono::system_clock::now()));
    http::Response response =
        not_modified ? http::Response::empty(http::Status::not_modified)
                     : http::Response::shared(http::Status::ok, std::move(report.text),
                                              content_type_of(report.format));
    // Set on both answers, so a 304 also carries the current validators.
    response.header(http::Field::etag, etag).header(http::Field::last_modified, last_modified);
    return response;
}

}  // namespace ambrelis::kiosk::api
