#pragma once
// The listening socket: numeric address parsing, binding, and the accept loop.

#include <utility>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "http/connection.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::http {

// "a.b.c.d:port" or "[ipv6]:port"; host names are not resolved. nullopt when the text is neither.
std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text);

// "127.0.0.1:3000" or "[::1]:3000".
std::string format_socket_address(const asio::ip::tcp::endpoint& endpoint);

// A listening socket on `endpoint`: non-blocking, close-on-exec, address reuse on, backlog 128.
// On failure `ec` holds the operating system's error.
asio::ip::tcp::acceptor bind_listener(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint,
                                      boost::system::error_code& ec);

// Starts the detached accept loop and, when any deadline is set, the sweep that enforces them. Every
// connection gets TCP_NODELAY and its own task, on the executors of `connections` in turn (at least
// one; each io_context run by one thread only, so that a connection needs no strand).
void spawn_server(asio::ip::tcp::acceptor acceptor, std::shared_ptr<const Router> router,
                  ConnectionDeadlines deadlines, std::vector<asio::io_context::executor_type> connections);

}  // namespace ambrelis::kiosk::http
