#include "http/connection.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>

#include "http/deadline_sweep.hpp"
#include "http/http_date.hpp"
#include "http/request_log.hpp"
#include "http/shared_body_files.hpp"
#include "http/url.hpp"

namespace ambrelis::kiosk::http {
namespace {

// A non-blocking call that found nothing to do. POSIX lets EWOULDBLOCK differ from EAGAIN; on Linux
// they are one value.
bool would_block(int error) {
#if EAGAIN == EWOULDBLOCK
    return error == EAGAIN;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr auto kUseAwaitable = asio::use_awaitable;

// How much is read at once while a request head comes in.
constexpr std::size_t kReadChunkBytes = 4096;

// One accepted connection. Each read and write that has to wait runs under a deadline, set just
// before it; once the deadline passes, the sweep closes the socket, which ends the operation.
struct Connection final : Deadlined {
    Connection(tcp::socket s, ConnectionDeadlines limits, std::shared_ptr<DeadlineSweep> sweep)
        : Deadlined(std::move(sweep)), socket(std::move(s)), deadlines(limits) {}

    asio::any_io_executor deadline_executor() override { return socket.get_executor(); }
    void deadline_passed() override {
        error_code ignored;
        socket.close(ignored);
    }

    tcp::socket socket;
    ConnectionDeadlines deadlines;
    std::string head;  // the head of the response being sent; its capacity is kept for the next
};


// 1xx, 204 and 304 answers carry neither a body nor a length.
bool status_forbids_body(Status status) {
    const auto code = static_cast<unsigned>(status);
    return code < 200 || code == 204 || code == 304;
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

struct Framing {
    std::optional<std::uint64_t> content_length;
    bool chunked = false;
    bool keep_alive = true;
    bool http10 = false;
};

// Renders the head of `res` into `out`, replacing what it held (its capacity is reused).
const std::string& render_head(std::string& out, const Response& res, const Framing& framing) {
    out.clear();
    out += "HTTP/1.1 ";
    append_number(out, static_cast<unsigned>(res.status));
    out += ' ';
    if (auto reason = bhttp::obsolete_reason(res.status); reason != "<unknown-status>") out.append(reason);
    out += "\r\n";
    for (const auto& field : res.headers) {
        // Names go out in lower case, like the ones added below (Beast stores "Content-Type").
        for (char c : field.name_string()) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        out += ": ";
        out.append(field.value());
        out += "\r\n";
    }
    out += "date: ";
    out.append(current_http_date());
    out += "\r\n";
    if (framing.content_length) {
        out += "content-length: ";
        append_number(out, *framing.content_length);
        out += "\r\n";
    }
    if (framing.chunked) out += "transfer-encoding: chunked\r\n";
    if (!framing.keep_alive) {
        out += "connection: close\r\n";
    } else if (framing.http10) {
        out += "connection: keep-alive\r\n";
    }
    out += "\r\n";
    return out;
}

// Writes `buffers`: at once as far as the socket takes them (a response that fits in its buffer
// needs no wait), the rest under the write deadline.
template <class Buffers>
asio::awaitable<error_code> write_all(std::shared_ptr<Connection> conn, Buffers buffers) {
    error_code ec;
    const std::size_t total = asio::buffer_size(buffers);
    const std::size_t written = conn->socket.write_some(buffers, ec);  // the socket does not block
    if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
    if (ec || written == total) co_return ec;
    boost::beast::buffers_suffix<Buffers> rest(buffers);
    rest.consume(written);
    conn->expire_after(conn->deadlines.write);
    co_await asio::async_write(conn->socket, rest, asio::redirect_error(kUseAwaitable, ec));
    conn->expire_never();
    co_return ec;
}

// What every kind of body needs to know about the response being sent.
struct Exchange {
    std::shared_ptr<Connection> conn;
    Framing framing;
    bool no_body;           // HEAD, or a status without a body
    bool sized_status;      // the status carries content-length
    const RequestLog& log;  // lives in serve_connection's frame for the whole exchange

    const std::string& sized_head(const Response& response, std::uint64_t length) {
        if (sized_status) framing.content_length = length;
        return render_head(conn->head, response, framing);
    }
};

// --- streamed bodies ---------------------------------------------------------------------------

// The writing side of one streamed body. Every member runs on the connection's executor.
class ConnectionStream final : public StreamWriter {
public:
    ConnectionStream(std::shared_ptr<Connection> conn, bool chunked)
        : conn_(std::move(conn)),
          chunked_(chunked),
          idle_(conn_->socket.get_executor(), Clock::time_point::max()),
          keep_alive_timer_(conn_->socket.get_executor()),
          last_write_(Clock::now()) {}

    asio::awaitable<bool> send(SharedBytes bytes) override {
        if (!bytes || bytes->empty()) co_return active();
        if (!co_await acquire(false)) co_return false;
        error_code ec;
        if (chunked_) {
            char size_line[24];
            auto end = std::to_chars(size_line, size_line + 20, bytes->size(), 16).ptr;
            *end++ = '\r';
            *end++ = '\n';
            const std::array<asio::const_buffer, 3> frame{
                asio::buffer(size_line, static_cast<std::size_t>(end - size_line)), asio::buffer(*bytes),
                asio::buffer("\r\n", 2)};
            ec = co_await write_all(conn_, frame);
        } else {
            ec = co_await write_all(conn_, asio::buffer(*bytes));
        }
        release(ec);
        co_return !ec;
    }

    bool connected() const override { return open_; }
    asio::any_io_executor get_executor() const override { return conn_->socket.get_executor(); }

    bool active() const { return open_ && !finished_; }

    // The client has gone (or a write failed or timed out): wake everyone, no more writes.
    void disconnect() {
        if (!open_) return;
        open_ = false;
        error_code ignored;
        conn_->socket.close(ignored);
        keep_alive_timer_.cancel();
        idle_.cancel();
    }

    // Called once the producer has returned: ends the body. True when it ended cleanly.
    asio::awaitable<bool> finish() {
        finished_ = true;
        keep_alive_timer_.cancel();
        if (!co_await acquire(true)) co_return false;
        error_code ec;
        if (chunked_) ec = co_await write_all(conn_, asio::buffer("0\r\n\r\n", 5));
        release(ec);
        co_return !ec;
    }

    // Sends `text` whenever `interval` passed without a write, until the body ends.
    asio::awaitable<void> keep_alive(Clock::duration interval, std::string keep_alive_text) {
        const auto text = std::make_shared<const std::string>(std::move(keep_alive_text));
        while (active()) {
            const auto due = last_write_ + interval;
            if (Clock::now() < due) {
                keep_alive_timer_.expires_at(due);
                error_code ec;
                co_await keep_alive_timer_.async_wait(asio::redirect_error(kUseAwaitable, ec));
            } else if (writing_) {
                co_await wait_idle();  // the write in flight resets the clock
            } else {
                co_await send(text);
            }
        }
    }

    // Reads (and discards) whatever the client sends during the stream, to notice when it goes away.
    // The read has no deadline: a stream stays open as long as its client takes what is sent.
    asio::awaitable<void> watch_for_disconnect() {
        // Small: every open stream holds it, and a client sends nothing during a stream but its end.
        std::array<char, 64> scratch;
        for (;;) {
            error_code ec;
            co_await conn_->socket.async_read_some(asio::buffer(scratch), asio::redirect_error(kUseAwaitable, ec));
            if (ec) break;
        }
        disconnect();
    }

private:
    asio::awaitable<void> wait_idle() {
        error_code ec;  // `idle_` never expires; release() and disconnect() cancel it to wake waiters
        co_await idle_.async_wait(asio::redirect_error(kUseAwaitable, ec));
    }

    asio::awaitable<bool> acquire(bool finishing) {
        while (writing_ && open_) co_await wait_idle();
        if (!open_ || (finished_ && !finishing)) co_return false;
        assert(!writing_);
        writing_ = true;
        co_return true;
    }

    void release(const error_code& ec) {
        assert(writing_);
        writing_ = false;
        last_write_ = Clock::now();
        idle_.cancel();
        if (ec) disconnect();
    }

    std::shared_ptr<Connection> conn_;
    bool chunked_;
    bool open_ = true;
    bool finished_ = false;
    bool writing_ = false;
    asio::steady_timer idle_;
    asio::steady_timer keep_alive_timer_;
    Clock::time_point last_write_;
};

asio::awaitable<void> watch_stream(std::shared_ptr<ConnectionStream> stream) {
    co_await stream->watch_for_disconnect();
}

asio::awaitable<void> run_keep_alive(std::shared_ptr<ConnectionStream> stream, Clock::duration interval,
                                     std::string text) {
    co_await stream->keep_alive(interval, std::move(text));
}

// Sends the head, runs the producer and ends the body. The connection always closes afterwards:
// a stream has no natural end while the server runs.
asio::awaitable<bool> send_stream(Exchange exchange, Response response, StreamBody body) {
    const bool chunked = !exchange.framing.http10;
    exchange.framing.chunked = chunked;
    if (!chunked) exchange.framing.keep_alive = false;  // the end of the body is the end of the connection
    {
        // A stream keeps this frame and its connection for as long as it lasts: the head's text and
        // the response's headers are let go once sent.
        const std::string& head = render_head(exchange.conn->head, response, exchange.framing);
        response.headers.clear();
        const error_code ec = co_await write_all(exchange.conn, asio::buffer(head));
        std::string().swap(exchange.conn->head);
        if (exchange.no_body) co_return !ec && exchange.framing.keep_alive;
        if (ec) co_return false;
    }
    auto stream = std::make_shared<ConnectionStream>(exchange.conn, chunked);
    const auto executor = exchange.conn->socket.get_executor();
    asio::co_spawn(executor, watch_stream(stream), asio::detached);
    if (body.keep_alive_interval > Clock::duration::zero()) {
        asio::co_spawn(executor, run_keep_alive(stream, body.keep_alive_interval, std::move(body.keep_alive_text)),
                       asio::detached);
    }
    std::string failure;
    try {
        co_await body.produce(StreamSink(stream));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const bool ended = co_await stream->finish();
    if (!failure.empty()) {
        exchange.log.body_failed(failure);
    } else if (ended) {
        exchange.log.end_of_stream();
    }
    stream->disconnect();
    co_return false;
}

// A body of known length sent piece by piece (files).
asio::awaitable<bool> send_pieces(Exchange exchange, Response response, PiecewiseBody pieces) {
    const std::string& head = exchange.sized_head(response, pieces.length);
    const std::array<asio::const_buffer, 2> first{asio::buffer(head),
                                                  exchange.no_body ? asio::const_buffer() : asio::buffer(pieces.first)};
    if (co_await write_all(exchange.conn, first)) co_return false;
    if (exchange.no_body) co_return exchange.framing.keep_alive;
    std::uint64_t sent = pieces.first.size();
    while (sent < pieces.length) {
        BodyPiece piece;
        try {
            piece = co_await pieces.next();
        } catch (const std::exception& e) {
            piece.error = e.what();
        }
        if (piece.error.empty() && piece.bytes.empty()) piece.error = "body ended before its length";
        if (!piece.error.empty()) {
            exchange.log.body_failed(piece.error);
            co_return false;
        }
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(piece.bytes.size(), pieces.length - sent));
        if (co_await write_all(exchange.conn, asio::buffer(piece.bytes.data(), room))) co_return false;
        sent += room;
    }
    co_return exchange.framing.keep_alive;
}

// A whole response (a body held in memory, or none) and how far it has been written. A large
// shared body goes from its memory file (see http/shared_body_files.hpp) with sendfile: the kernel
// passes the file's pages to the socket. The head then goes with MSG_MORE, so that it leaves with
// the body's first bytes.
struct WholeWrite {
    asio::const_buffer head;               // in the connection's head text
    asio::const_buffer body;               // in the response, which outlives the write
    std::shared_ptr<const UniqueFd> file;  // the body's memory file, when it is sent from one
    std::size_t sent = 0;                  // of head and body together
    error_code ec;

    std::size_t total() const { return head.size() + body.size(); }
    bool finished() const { return ec || sent == total(); }
};

// Sends from the body's file, from `offset` on, without waiting; false once the socket is full.
bool sendfile_now(int socket, WholeWrite& write, off_t& offset) {
    const auto length = static_cast<off_t>(write.body.size());
    while (offset < length) {
        const ssize_t n = ::sendfile(socket, write.file->get(), &offset, static_cast<std::size_t>(length - offset));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && would_block(errno)) return false;
        write.ec = n == 0 ? error_code(asio::error::eof) : error_code(errno, boost::system::system_category());
        return false;
    }
    return true;
}

// Renders the head and writes head and body as far as the socket takes them at once: most
// responses fit in its buffer and need no wait (nor a coroutine of their own).
WholeWrite start_whole(Exchange& exchange, const Response& response) {
    WholeWrite write;
    if (const auto* text = std::get_if<std::string>(&response.body)) {
        write.body = asio::buffer(*text);
    } else if (const auto* shared = std::get_if<SharedBytes>(&response.body); shared && *shared) {
        write.body = asio::buffer(**shared);
        if (!exchange.no_body) {
            write.file = response.body_file ? response.body_file : SharedBodyFiles::instance().file_for(*shared);
        }
    }
    write.head = asio::buffer(exchange.sized_head(response, write.body.size()));
    if (exchange.no_body) write.body = {};
    auto& socket = exchange.conn->socket;
    if (!write.file) {
        const std::array<asio::const_buffer, 2> buffers{write.head, write.body};
        write.sent = socket.write_some(buffers, write.ec);  // the socket does not block
    } else {
        write.sent = socket.send(write.head, MSG_MORE, write.ec);
        if (!write.ec && write.sent == write.head.size()) {
            off_t offset = 0;
            sendfile_now(socket.native_handle(), write, offset);
            write.sent += static_cast<std::size_t>(offset);
        }
    }
    if (write.ec == asio::error::would_block || write.ec == asio::error::try_again) write.ec = {};
    return write;
}

// Writes what start_whole left, under the write deadline from the first wait to the end.
asio::awaitable<error_code> finish_whole(std::shared_ptr<Connection> conn, WholeWrite write) {
    if (!write.file) {
        const std::array<asio::const_buffer, 2> buffers{write.head, write.body};
        boost::beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
        rest.consume(write.sent);
        co_return co_await write_all(conn, rest);
    }
    if (write.sent < write.head.size()) {
        const auto* head = static_cast<const char*>(write.head.data());
        write.ec = co_await write_all(conn, asio::buffer(head + write.sent, write.head.size() - write.sent));
        if (write.ec) co_return write.ec;
        write.sent = write.head.size();
    }
    auto offset = static_cast<off_t>(write.sent - write.head.size());
    conn->expire_after(conn->deadlines.write);
    while (!sendfile_now(conn->socket.native_handle(), write, offset) && !write.ec) {
        co_await conn->socket.async_wait(tcp::socket::wait_write, asio::redirect_error(kUseAwaitable, write.ec));
        if (write.ec) break;
    }
    conn->expire_never();
    co_return write.ec;
}

// What every sender needs to know about the response to `request`.
Exchange make_exchange(std::shared_ptr<Connection> conn, const Request& request, Status status, bool keep_alive,
                       const RequestLog& log) {
    const bool sized_status = !status_forbids_body(status);
    Exchange exchange{std::move(conn), {}, request.method() == bhttp::verb::head || !sized_status, sized_status, log};
    exchange.framing.keep_alive = keep_alive;
    exchange.framing.http10 = request.version() == 10;
    return exchange;
}

// A body held in memory, or none: not streamed, not sent piece by piece.
bool is_whole(const Response& response) {
    return !std::holds_alternative<StreamBody>(response.body) && !std::holds_alternative<PiecewiseBody>(response.body);
}

// Writes a response whose body is streamed or sent piece by piece; serve_connection writes whole
// bodies itself. Returns true when the connection can carry another request.
asio::awaitable<bool> send_in_parts(std::shared_ptr<Connection> conn, const Request& request, Response response,
                                    bool keep_alive, const RequestLog& log) {
    Exchange exchange = make_exchange(std::move(conn), request, response.status, keep_alive, log);
    // Each sender takes the response (its status and headers) with it.
    if (auto* stream = std::get_if<StreamBody>(&response.body)) {
        StreamBody body = std::move(*stream);
        return send_stream(std::move(exchange), std::move(response), std::move(body));
    }
    PiecewiseBody body = std::move(std::get<PiecewiseBody>(response.body));
    return send_pieces(std::move(exchange), std::move(response), std::move(body));
}

// The answer to a request that could not be read, or nothing when the client just went away or
// took too long (a timed-out stream is already closed).
std::optional<Status> rejection_status(const error_code& ec) {
    if (ec == bhttp::error::header_limit) return Status::request_header_fields_too_large;
    if (ec == bhttp::error::body_limit) return Status::payload_too_large;
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return std::nullopt;
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) return Status::bad_request;
    return std::nullopt;
}

using HeadParser = bhttp::request_parser<bhttp::buffer_body>;

// A transfer coding other than chunked last leaves the body's end unknown: the request is refused
// and the connection closed, or what follows would be read as the next request.
bool has_unusable_transfer_encoding(const HeadParser& parser) {
    return parser.get().count(Field::transfer_encoding) > 0 && !parser.chunked();
}

// A request names its host exactly once; HTTP/1.0 clients may leave it out (RFC 9112, section 3.2).
// Two of them leave the target's authority ambiguous, whatever the version.
bool has_acceptable_host(const HeadParser& parser) {
    const auto hosts = parser.get().count(Field::host);
    return hosts == 1 || (hosts == 0 && parser.get().version() < 11);
}

// Whether the client waits for a go-ahead before it sends the body (RFC 9110, section 10.1.1): only
// an HTTP/1.1 request that has a body still to come; an HTTP/1.0 client's expectation is ignored.
bool expects_continue(const HeadParser& parser) {
    if (parser.is_done() || parser.get().version() < 11) return false;
    const auto expect = parser.get()[Field::expect];
    return boost::beast::iequals(expect, "100-continue");
}

// Whether the client has closed (or reset) its side of the connection, seen without reading it: an
// end of stream or an error is pending. Bytes waiting (a pipelined request) say it is still there.
// Safe from another thread while the connection waits for its handler: nothing else uses the
// socket then, and it stays open until the handler's answer is sent.
bool peer_has_closed(int fd) {
    char byte;
    const ssize_t received = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (received >= 0) return received == 0;
    return !would_block(errno) && errno != EINTR;
}

// Reads the body, if any, into a scratch buffer and drops it: no route reads a body, and a client
// must not make the server hold one. The whole body must arrive within the request-head deadline.
asio::awaitable<error_code> discard_body(std::shared_ptr<Connection> conn, boost::beast::flat_buffer& buffer,
                                         HeadParser& parser) {
    std::array<char, 8192> scratch;
    error_code ec;
    while (!parser.is_done()) {
        parser.get().body().data = scratch.data();
        parser.get().body().size = scratch.size();
        co_await bhttp::async_read(conn->socket, buffer, parser, asio::redirect_error(kUseAwaitable, ec));
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) break;
    }
    co_return ec;
}

// Reads the head of the next request into `parser`, starting with the bytes a client sent ahead
// (a pipelined request). Between requests the connection may stay silent for the idle time; from
// the first byte of a request on, its head (and any body) must arrive within the request-head
// deadline. A head that came whole in one read is parsed without waiting again.
asio::awaitable<error_code> read_head(std::shared_ptr<Connection> conn, boost::beast::flat_buffer& buffer,
                                      HeadParser& parser) {
    error_code ec;
    if (buffer.size() == 0) {
        conn->expire_after(conn->deadlines.idle);
        const std::size_t received = co_await conn->socket.async_read_some(buffer.prepare(kReadChunkBytes),
                                                                           asio::redirect_error(kUseAwaitable, ec));
        if (ec) co_return ec;
        buffer.commit(received);
    }
    conn->expire_after(conn->deadlines.request_head);
    for (;;) {
        buffer.consume(parser.put(buffer.data(), ec));
        if (ec != bhttp::error::need_more) co_return ec;  // the head is complete, or it is refused
        ec = {};
        const std::size_t received = co_await conn->socket.async_read_some(buffer.prepare(kReadChunkBytes),
                                                                           asio::redirect_error(kUseAwaitable, ec));
        if (ec == asio::error::eof) parser.put_eof(ec);  // the head ends unfinished: partial_message
        if (ec) co_return ec;
        buffer.commit(received);
    }
}

// Refuses a request that could not be read with `status`, then the connection closes.
asio::awaitable<void> send_rejection(std::shared_ptr<Connection> conn, Status status) {
    Framing framing;
    framing.content_length = 0;
    framing.keep_alive = false;
    const std::string& head = render_head(conn->head, Response::empty(status), framing);
    co_await write_all(conn, asio::buffer(head));
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Router> router,
                                       ConnectionDeadlines deadlines, std::shared_ptr<DeadlineSweep> sweep) {
    auto conn = std::make_shared<Connection>(std::move(socket), deadlines, std::move(sweep));
    error_code ec;
    conn->socket.non_blocking(true, ec);  // write_all writes what it can at once, without waiting
    boost::beast::flat_buffer buffer;
    while (!ec) {
        HeadParser parser;
        parser.header_limit(static_cast<std::uint32_t>(kMaxRequestHeadBytes));
        parser.body_limit(kMaxRequestBodyBytes);
        ec = co_await read_head(conn, buffer, parser);
        if (!ec && (has_unusable_transfer_encoding(parser) || !has_acceptable_host(parser))) {
            co_await send_rejection(conn, Status::bad_request);
            break;
        }
        // Every body within the limit is read (and dropped), so the client may send it now; one over
        // the limit was refused with 413 at its head already.
        if (!ec && expects_continue(parser)) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            ec = co_await write_all(conn, asio::buffer(kContinue.data(), kContinue.size()));
            if (ec) break;
            conn->expire_after(deadlines.request_head);  // for the body, from the go-ahead on
        }
        if (!ec && !parser.is_done()) ec = co_await discard_body(conn, buffer, parser);
        if (ec) {
            if (const auto status = rejection_status(ec)) co_await send_rejection(conn, *status);
            break;
        }
        conn->expire_never();  // the handler takes its time; the answer's writes have their deadline
        Request request(std::move(parser.release().base()));
        const bool keep_alive = request.keep_alive();
        const RequestLog log(request);
        const Target target = split_target(request.target());
        RequestInfo info{&request,
                         request.method(),
                         request.target(),
                         target.path,
                         target.query,
                         target.has_query,
                         {},
                         [fd = conn->socket.native_handle()] { return peer_has_closed(fd); }};
        Response response;
        try {
            Answer answer = router->answer(std::move(info));
            if (auto* now = std::get_if<Response>(&answer)) {
                response = std::move(*now);
            } else {
                response = co_await std::move(std::get<asio::awaitable<Response>>(answer));
            }
        } catch (const std::exception&) {
            response = Response::empty(Status::internal_server_error);
        }
        log.finished(response.status);
        if (is_whole(response)) {
            // Most answers: written here, and at once unless the socket's buffer is full.
            Exchange exchange = make_exchange(conn, request, response.status, keep_alive, log);
            WholeWrite write = start_whole(exchange, response);
            if (!write.finished()) write.ec = co_await finish_whole(conn, std::move(write));
            if (write.ec || !keep_alive) break;
            continue;
        }
        // A streamed body keeps this frame for as long as the stream lasts and the connection closes
        // after it: the read buffer (a few KiB, most of a stream's memory) is released before.
        if (std::holds_alternative<StreamBody>(response.body)) buffer = boost::beast::flat_buffer();
        if (!co_await send_in_parts(conn, request, std::move(response), keep_alive, log)) break;
    }
    error_code ignored;
    conn->socket.shutdown(tcp::socket::shutdown_send, ignored);
    conn->socket.close(ignored);
}

}  // namespace ambrelis::kiosk::http
