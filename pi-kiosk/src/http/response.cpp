/*
 * Builds the common kinds of response, each starting from a default Response (status 200, no
 * headers, no body) and filling in only what that kind needs.
 */
#include "http/response.hpp"

namespace ambrelis::kiosk::http {

// The body stays `std::monostate` and no content type is set.
Response Response::empty(Status status) {
    Response res;
    res.status = status;
    return res;
}

Response Response::text(Status status, std::string body) {
    Response res;
    res.status = status;
    res.headers.set(Field::content_type, "text/plain; charset=utf-8");
    res.body = std::move(body);
    return res;
}

Response Response::json(std::string body, Status status) {
    Response res;
    res.status = status;
    res.headers.set(Field::content_type, "application/json");
    res.body = std::move(body);
    return res;
}

// Only the pointer is stored, so many responses can send the same string without copying it.
Response Response::shared(Status status, SharedBytes body, std::string_view content_type) {
    Response res;
    res.status = status;
    res.headers.set(Field::content_type, content_type);
    res.body = std::move(body);
    return res;
}

Response Response::stream(std::string_view content_type, StreamBody stream) {
    Response res;
    res.headers.set(Field::content_type, content_type);
    res.body = std::move(stream);
    return res;
}

}  // namespace ambrelis::kiosk::http
