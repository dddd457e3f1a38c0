#pragma once
// Serves one accepted connection: HTTP/1.1 with keep-alive, requests answered one after another
// through the router, wrapped in the request logging layer.

#include <utility>

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/deadline_sweep.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::http {

// Largest request head and body accepted; larger requests get 431 or 413 and the connection closes.
// Bodies are read and dropped (no route reads one), so the body limit costs no memory.
inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
inline constexpr std::uint64_t kMaxRequestBodyBytes = 1024 * 1024;

// How long a connection may take at each step before it is closed; zero means no limit. A streamed
// body has no deadline as a whole: it stays open as long as the client takes each piece in time.
struct ConnectionDeadlines {
    // From the end of a response (or the accept) to the first byte of the next request.
    std::chrono::steady_clock::duration idle{};
    // From the first byte of a request to the end of its head.
    std::chrono::steady_clock::duration request_head{};
    // For the client to take one response, or one piece of a streamed body.
    std::chrono::steady_clock::duration write{};
};

// Runs until the client closes, a request asks to close, a write fails, a deadline passes or a
// streamed body ends. The socket's io_context must be run by one thread: a streamed body runs several
// tasks on it, which must never run at once.
// `sweep` enforces the deadlines (see http/deadline_sweep.hpp); without one, none is enforced.
asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, std::shared_ptr<const Router> router,
                                       ConnectionDeadlines deadlines, std::shared_ptr<DeadlineSweep> sweep);

}  // namespace ambrelis::kiosk::http
