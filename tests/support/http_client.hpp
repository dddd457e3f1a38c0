#pragma once
// A blocking HTTP/1.1 client for the end-to-end tests: raw sockets, a deadline on every
// wait, responses framed by content-length, chunked encoding or end of stream.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/socket.hpp"

namespace ambrelis::e2e {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    HeaderList headers;  // "host" is added when absent
    std::string body;    // sent with content-length when not empty
};

struct HttpResponse {
    std::string version;  // "HTTP/1.1"
    int status = 0;
    std::string reason;
    HeaderList headers;  // in arrival order, names as sent
    std::string body;    // decoded (chunked framing removed)

    // First header with this name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
    // Every value of this header, in order.
    std::vector<std::string> header_values(std::string_view name) const;
    bool has_header(std::string_view name) const { return header(name).has_value(); }
};

bool iequals(std::string_view a, std::string_view b);

// One client connection to 127.0.0.1:port, kept open for several requests (keep-alive).
class HttpConnection {
public:
    static HttpConnection open(int port, milliseconds timeout = milliseconds(5000), bool ipv6 = false);

    // Sends the request and reads the whole response (no body for HEAD).
    HttpResponse exchange(const HttpRequest& request, milliseconds timeout = milliseconds(10000));

    // Lower-level pieces for tests that need them.
    void send(const HttpRequest& request);
    void send_raw(std::string_view bytes);
    // Reads one response; head_request = the request was HEAD (no body follows).
    HttpResponse read_response(bool head_request, milliseconds timeout = milliseconds(10000));
    // Reads only the status line and headers, leaving the body to read_body_part().
    HttpResponse read_head(bool head_request, milliseconds timeout = milliseconds(10000));
    // The next decoded piece of the body: empty optional at the end of the body, or when the
    // timeout passes first (then timed_out() is true).
    std::optional<std::string> read_body_part(milliseconds timeout);
    bool timed_out() const { return timed_out_; }
    // Waits until the server closes the connection (true) or the timeout passes (false);
    // bytes arriving meanwhile are discarded.
    bool wait_closed(milliseconds timeout);

    int fd() const { return fd_.get(); }

private:
    explicit HttpConnection(Fd fd, int port) : fd_(std::move(fd)), port_(port) {}
    bool fill(Clock::time_point deadline);  // reads more bytes; false at end of stream, throws on timeout

    enum class Framing { none, length, chunked, until_close };

    Fd fd_;
    int port_;
    std::string buffer_;
    Framing framing_ = Framing::none;
    std::size_t remaining_ = 0;  // bytes left in the body (length) or current chunk (chunked)
    bool chunk_trailer_pending_ = false;
    bool timed_out_ = false;
};

// One request on a fresh connection, closed afterwards.
HttpResponse http_request(int port, const HttpRequest& request, milliseconds timeout = milliseconds(10000));
HttpResponse http_get(int port, std::string target, HeaderList headers = {});
HttpResponse http_head(int port, std::string target, HeaderList headers = {});

}  // namespace ambrelis::e2e
