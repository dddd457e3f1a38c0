#include "http/listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <charconv>
#include <chrono>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/connection.hpp"
#include "log/log.hpp"

namespace ambrelis::kiosk::http {
namespace {

using tcp = asio::ip::tcp;
using boost::system::error_code;

std::optional<unsigned short> parse_port(std::string_view text) {
    // Five characters are enough for 65535 and keep the value far from overflowing. Signs, spaces
    // and trailing text are refused, as from_chars must consume everything; port 0 passes.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<unsigned short>(value);
}

// Errors that concern only the one connection being accepted.
bool is_connection_error(const error_code& ec) {
    return ec == asio::error::connection_refused || ec == asio::error::connection_aborted ||
           ec == asio::error::connection_reset;
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<const Router> router,
                                  ConnectionDeadlines deadlines, std::shared_ptr<DeadlineSweep> sweep,
                                  std::vector<asio::io_context::executor_type> connections) {
    std::size_t turn = 0;
    for (;;) {
        error_code ec;
        turn = (turn + 1) % connections.size();
        const asio::any_io_executor executor = connections[turn];
        tcp::socket socket = co_await acceptor.async_accept(executor, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (is_connection_error(ec)) continue;
            log::error("accept error: " + ec.message());
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::seconds(1));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        if (ec) log::trace("failed to set TCP_NODELAY on incoming connection: " + ec.message());
        asio::co_spawn(executor, serve_connection(std::move(socket), router, deadlines, sweep), asio::detached);
    }
}

}  // namespace

std::optional<tcp::endpoint> parse_socket_address(std::string_view text) {
    error_code ec;
    // IPv6 addresses contain colons themselves, so brackets mark where the port begins:
    // "[::1]:8080" has its "]:" at 4, giving "::1" and "8080".
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        const auto port = parse_port(text.substr(close + 2));
        if (!port) return std::nullopt;
        const auto address = asio::ip::make_address_v6(std::string(text.substr(1, close - 1)), ec);
        if (ec) return std::nullopt;
        return tcp::endpoint(address, *port);
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    const auto host = text.substr(0, colon);
    // Four dotted decimal parts and nothing else ("1.2.3" or host names are refused).
    if (host.empty() || host.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    const auto address = asio::ip::make_address_v4(std::string(host), ec);
    if (ec) return std::nullopt;
    return tcp::endpoint(address, *port);
}

// Writes the form parse_socket_address reads, with brackets around IPv6 addresses.
std::string format_socket_address(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    std::string out = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    out += ':';
    out += std::to_string(endpoint.port());
    return out;
}

// Returns an acceptor even on failure, so the caller must look at `ec` before using it.
tcp::acceptor bind_listener(asio::io_context& io, const tcp::endpoint& endpoint, error_code& ec) {
    tcp::acceptor acceptor(io);
    const tcp protocol = endpoint.protocol();
    // Opened by hand so that close-on-exec is set in the same call; a process started from another
    // thread at that moment cannot inherit the listening socket.
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        ec = error_code(errno, boost::system::system_category());
        return acceptor;
    }
    // On success the acceptor owns the descriptor and closes it; on failure it is still ours to
    // close.
    acceptor.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        return acceptor;
    }
    // Must precede bind to have an effect: it lets a restarted server take the port while old
    // connections linger in TIME_WAIT. Each later step runs only if `ec` is clear, so the first
    // error is the one reported.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(128, ec);
    return acceptor;
}

void spawn_server(tcp::acceptor acceptor, std::shared_ptr<const Router> router, ConnectionDeadlines deadlines,
                  std::vector<asio::io_context::executor_type> connections) {
    assert(!connections.empty());
    const auto executor = acceptor.get_executor();
    // One sweep enforces the deadlines of every connection of this listener.
    auto sweep = DeadlineSweep::start(executor, {deadlines.idle, deadlines.request_head, deadlines.write});
    asio::co_spawn(executor,
                   accept_loop(std::move(acceptor), std::move(router), deadlines, std::move(sweep),
                               std::move(connections)),
                   asio::detached);
}

}  // namespace ambrelis::kiosk::http
