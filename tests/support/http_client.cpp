/*
 * Speaks HTTP/1.1 over one loopback socket and keeps bytes received but not yet consumed in
 * buffer_. exchange sends a request, then read_response takes the head through read_head and the
 * body through repeated read_body_part calls. read_head chooses the framing from the status and
 * headers, and read_body_part follows it until it falls back to none. A body must therefore be
 * drained before the next response is read from the same connection, or its bytes would be parsed
 * as a head.
 */
#include "support/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace ambrelis::e2e {

bool iequals(std::string_view a, std::string_view b) {
    // The sizes are compared first so that std::equal cannot run past the end of b. The casts
    // matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) values.push_back(value);
    }
    return values;
}

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Only the value is lowered, so the token must already be in lower case. This is a substring
// search: "gzip, Chunked" contains "chunked".
bool contains_token(std::string_view value, std::string_view token) {
    std::string lowered(value);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find(token) != std::string::npos;
}

// Expects the head without its closing blank line, so the last line has no CRLF and a find that
// returns npos means "take the rest".
HttpResponse parse_head(std::string_view head) {
    HttpResponse response;
    const auto line_end = head.find("\r\n");
    const std::string_view status_line = head.substr(0, line_end);
    const auto first_space = status_line.find(' ');
    if (first_space == std::string_view::npos) throw std::runtime_error("bad status line: " + std::string(status_line));
    response.version = std::string(status_line.substr(0, first_space));
    const std::string_view rest = status_line.substr(first_space + 1);
    // For "HTTP/1.1 200 OK" rest is "200 OK"; parsing stops at the space with status 200, and the
    // remaining " OK" is trimmed to the reason.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), response.status);
    if (error != std::errc()) throw std::runtime_error("bad status line: " + std::string(status_line));
    response.reason =
        std::string(trim(std::string_view(end, static_cast<std::size_t>(rest.data() + rest.size() - end))));
    std::string_view lines = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!lines.empty()) {
        const auto next = lines.find("\r\n");
        const std::string_view line = lines.substr(0, next);
        lines = next == std::string_view::npos ? std::string_view() : lines.substr(next + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) throw std::runtime_error("bad header line: " + std::string(line));
        response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return response;
}

}  // namespace

HttpConnection HttpConnection::open(int port, milliseconds timeout, bool ipv6) {
    return HttpConnection(connect_loopback(port, timeout, ipv6), port);
}

void HttpConnection::send(const HttpRequest& request) {
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
    bool has_host = false;
    bool has_length = false;
    for (const auto& [name, value] : request.headers) {
        has_host = has_host || iequals(name, "host");
        // A caller's transfer-encoding also suppresses the automatic content-length. The body is
        // sent exactly as given, so such a caller must supply it already chunked.
        has_length = has_length || iequals(name, "content-length") || iequals(name, "transfer-encoding");
        text += name + ": " + value + "\r\n";
    }
    if (!has_host) text += "host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!request.body.empty() && !has_length) text += "content-length: " + std::to_string(request.body.size()) + "\r\n";
    text += "\r\n";
    text += request.body;
    send_raw(text);
}

void HttpConnection::send_raw(std::string_view bytes) { write_all(fd_.get(), bytes); }

bool HttpConnection::fill(Clock::time_point deadline) {
    const long n = read_some(fd_.get(), buffer_, deadline);
    if (n < 0) {
        // Set before throwing, so that read_body_part can tell a timeout from the other runtime
        // errors.
        timed_out_ = true;
        throw std::runtime_error("timed out waiting for the server");
    }
    return n > 0;
}

HttpResponse HttpConnection::read_head(bool head_request, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    timed_out_ = false;
    for (;;) {
        std::size_t end;
        // The buffer is searched before the socket is read, because an earlier read may already
        // have brought in this whole head.
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(deadline)) throw std::runtime_error("connection closed before a complete response head");
        }
        HttpResponse response = parse_head(std::string_view(buffer_).substr(0, end));
        // The 4 covers the blank-line separator; what stays in the buffer is the start of the body
        // or of the next response.
        buffer_.erase(0, end + 4);
        // Interim responses such as 100 are dropped and the real one is awaited under the same
        // deadline. 101 is returned, since no further HTTP response follows a protocol switch.
        if (response.status >= 100 && response.status < 200 && response.status != 101) continue;  // interim
        const auto transfer_encoding = response.header("transfer-encoding");
        const auto content_length = response.header("content-length");
        // This test comes first because a reply to HEAD may announce a content-length of 500 and
        // still send no body; waiting for it would end in a timeout. Chunked encoding is tested
        // next, as it overrides content-length.
        if (head_request || response.status == 204 || response.status == 304 || response.status < 200) {
            framing_ = Framing::none;
        } else if (transfer_encoding && contains_token(*transfer_encoding, "chunked")) {
            framing_ = Framing::chunked;
            // Zero makes read_body_part start with a chunk size line, and no earlier chunk has
            // left a CRLF to skip.
            remaining_ = 0;
            chunk_trailer_pending_ = false;
        } else if (content_length) {
            remaining_ = std::stoull(*content_length);
            // An empty body must count as finished here, or read_body_part would wait for bytes
            // that never come.
            framing_ = remaining_ == 0 ? Framing::none : Framing::length;
        } else {
            framing_ = Framing::until_close;
        }
        return response;
    }
}

std::optional<std::string> HttpConnection::read_body_part(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    timed_out_ = false;
    try {
        switch (framing_) {
            case Framing::none: return std::nullopt;
            case Framing::length: {
                if (buffer_.empty() && !fill(deadline)) throw std::runtime_error("connection closed inside a body");
                // Returns what has arrived, up to the body's end. With 10 bytes left and 25
                // buffered, 10 are taken and 15 stay for the next response.
                const std::size_t n = std::min(remaining_, buffer_.size());
                std::string part = buffer_.substr(0, n);
                buffer_.erase(0, n);
                remaining_ -= n;
                if (remaining_ == 0) framing_ = Framing::none;
                return part;
            }
            case Framing::until_close: {
                // End of stream is the regular end of this kind of body, while in the other
                // framings it is an error.
                if (buffer_.empty() && !fill(deadline)) {
                    framing_ = Framing::none;
                    return std::nullopt;
                }
                std::string part = std::move(buffer_);
                // A moved-from string has unspecified content, so it is emptied before reuse.
                buffer_.clear();
                return part;
            }
            case Framing::chunked: {
                // Zero means the reader stands between chunks; otherwise it is still inside one
                // and goes straight to the data.
                if (remaining_ == 0) {
                    // The CRLF that closes a chunk is skipped only when the next chunk is asked
                    // for, so the chunk's data is handed over without waiting for it.
                    if (chunk_trailer_pending_) {
                        while (buffer_.size() < 2) {
                            if (!fill(deadline)) throw std::runtime_error("connection closed inside a chunk");
                        }
                        buffer_.erase(0, 2);
                        chunk_trailer_pending_ = false;
                    }
                    std::size_t line_end;
                    while ((line_end = buffer_.find("\r\n")) == std::string::npos) {
                        if (!fill(deadline)) throw std::runtime_error("connection closed before a chunk size");
                    }
                    std::size_t size = 0;
                    // The size is hexadecimal and parsing stops at the first other character:
                    // "1a;x=y" gives 26 and the extension is ignored.
                    const auto [ptr, error] = std::from_chars(buffer_.data(), buffer_.data() + line_end, size, 16);
                    if (error != std::errc()) throw std::runtime_error("bad chunk size line");
                    buffer_.erase(0, line_end + 2);
                    if (size == 0) {
                        // Trailer section: lines up to an empty line.
                        for (;;) {
                            while ((line_end = buffer_.find("\r\n")) == std::string::npos) {
                                if (!fill(deadline)) throw std::runtime_error("connection closed inside trailers");
                            }
                            buffer_.erase(0, line_end + 2);
                            // With no trailers the CRLF is found at position 0 at once, which ends
                            // the body.
                            if (line_end == 0) break;
                        }
                        framing_ = Framing::none;
                        return std::nullopt;
                    }
                    remaining_ = size;
                    chunk_trailer_pending_ = true;
                }
                if (buffer_.empty() && !fill(deadline)) throw std::runtime_error("connection closed inside a chunk");
                const std::size_t n = std::min(remaining_, buffer_.size());
                std::string part = buffer_.substr(0, n);
                buffer_.erase(0, n);
                remaining_ -= n;
                return part;
            }
        }
    } catch (const std::runtime_error&) {
        // A timeout becomes an empty result with timed_out_ set; a closed connection or malformed
        // data still reaches the caller as an exception.
        if (timed_out_) return std::nullopt;
        throw;
    }
    return std::nullopt;
}

HttpResponse HttpConnection::read_response(bool head_request, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    HttpResponse response = read_head(head_request, timeout);
    // Each part gets only the time still left, so head and body together share one timeout.
    while (auto part = read_body_part(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()))) {
        response.body += *part;
    }
    // An empty part can mean either the end or a timeout, and only the flag tells them apart.
    if (timed_out_) throw std::runtime_error("timed out reading a response body");
    return response;
}

HttpResponse HttpConnection::exchange(const HttpRequest& request, milliseconds timeout) {
    send(request);
    // The comparison is case-sensitive, so the method must be written in capitals for the body to
    // be skipped.
    return read_response(request.method == "HEAD", timeout);
}

bool HttpConnection::wait_closed(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Discards leftovers of earlier responses, so nothing unread survives this call.
    buffer_.clear();
    for (;;) {
        const long n = read_some(fd_.get(), buffer_, deadline);
        if (n == 0) return true;
        if (n < 0) return false;
        buffer_.clear();
    }
}

HttpResponse http_request(int port, const HttpRequest& request, milliseconds timeout) {
    // The timeout applies to connecting and then afresh to reading the response, so the call may
    // take longer than one timeout.
    HttpConnection connection = HttpConnection::open(port, timeout);
    return connection.exchange(request, timeout);
}

HttpResponse http_get(int port, std::string target, HeaderList headers) {
    return http_request(port, HttpRequest{"GET", std::move(target), std::move(headers), {}});
}

HttpResponse http_head(int port, std::string target, HeaderList headers) {
    return http_request(port, HttpRequest{"HEAD", std::move(target), std::move(headers), {}});
}

}  // namespace ambrelis::e2e
