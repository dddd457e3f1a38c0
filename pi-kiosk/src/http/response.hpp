#pragma once
// The response a handler returns: status, headers and one of five body kinds. The connection adds
// content-length (or chunked framing), date and connection headers itself; handlers never set them.

#include <utility>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>

namespace ambrelis::kiosk {
class UniqueFd;
}

namespace ambrelis::kiosk::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

using Status = bhttp::status;
using Field = bhttp::field;

// Immutable bytes shared between responses (a pre-rendered document sent to many clients).
using SharedBytes = std::shared_ptr<const std::string>;

// One piece of a body of known length; a non-empty `error` means the body failed.
struct BodyPiece {
    std::string bytes;
    std::string error;
};

// A body of known length delivered in pieces (files): `first` goes out with the head, then `next`
// is awaited until `length` bytes have been sent. An empty piece before that is a failure.
struct PiecewiseBody {
    std::uint64_t length = 0;
    std::string first;
    std::function<asio::awaitable<BodyPiece>()> next;
};

// The writing end of a streamed body, handed to the producer of a StreamBody.
class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    virtual asio::awaitable<bool> send(SharedBytes bytes) = 0;
    virtual bool connected() const = 0;
    virtual asio::any_io_executor get_executor() const = 0;
};

class StreamSink {
public:
    explicit StreamSink(std::shared_ptr<StreamWriter> writer) : writer_(std::move(writer)) {}

    // Sends one piece of the body and completes once it has been written to the socket. Returns
    // false when the client has gone; the producer should then return. Empty pieces are skipped.
    asio::awaitable<bool> send(std::string bytes) {
        return writer_->send(std::make_shared<const std::string>(std::move(bytes)));
    }
    // The same for bytes shared with others (a published snapshot event): sent without a copy.
    asio::awaitable<bool> send(SharedBytes bytes) { return writer_->send(std::move(bytes)); }

    // False once the client has disconnected (noticed even while nothing is being sent).
    bool connected() const { return writer_->connected(); }

    // The connection's executor, on which the producer runs.
    asio::any_io_executor get_executor() const { return writer_->get_executor(); }

private:
    std::shared_ptr<StreamWriter> writer_;
};

// A body of unknown length produced over time (server-sent events), sent with chunked transfer
// encoding. `produce` runs on the connection's executor after the head is sent and owns the body
// until it returns; the connection then ends the body and closes. It must be a named coroutine
// taking its parameters by value (bind state by wrapping it in a non-coroutine lambda).
struct StreamBody {
    std::function<asio::awaitable<void>(StreamSink)> produce;
    // When non-zero, `keep_alive_text` is sent whenever this long passed without any piece sent.
    std::chrono::steady_clock::duration keep_alive_interval{};
    std::string keep_alive_text;
};

// The memory file that holds a large shared body's bytes (see http/shared_body_files.hpp), made on
// first use; null for a small body. For a handler that keeps the file beside the body.
std::shared_ptr<const UniqueFd> shared_body_file(const SharedBytes& body);

struct Response {
    Status status = Status::ok;
    bhttp::fields headers;
    std::variant<std::monostate, std::string, SharedBytes, PiecewiseBody, StreamBody> body;
    // Shared bytes' memory file when the handler has it at hand (see http/shared_body_files.hpp);
    // otherwise the connection looks a large body's file up itself.
    std::shared_ptr<const UniqueFd> body_file;

    static Response empty(Status status);
    static Response text(Status status, std::string body);  // text/plain; charset=utf-8
    static Response json(std::string body, Status status = Status::ok);
    static Response shared(Status status, SharedBytes body, std::string_view content_type);
    // Status 200 with the given content type; the body is produced by `stream`.
    static Response stream(std::string_view content_type, StreamBody stream);

    Response& header(Field name, std::string_view value) {
        headers.set(name, value);
        return *this;
    }
};

}  // namespace ambrelis::kiosk::http
