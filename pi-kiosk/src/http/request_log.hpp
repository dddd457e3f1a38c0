#pragma once
// The request logging layer: one span's worth of events per request.
//   debug "started processing request"  method= uri= version=
//   debug "finished processing request" latency= (ms) status=
//   debug "end of stream"               when a streamed body ends
//   error "response failed"             classification= latency=, for every 5xx status and for a
//                                       body that fails while being sent

#include <chrono>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::http {

class RequestLog {
public:
    explicit RequestLog(const Request& request);

    void finished(Status status) const;
    void end_of_stream() const;
    void body_failed(std::string_view error) const;

private:
    double elapsed_ms() const;

    const Request& request_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace ambrelis::kiosk::http
