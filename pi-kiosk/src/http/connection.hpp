#pragma once
// Serves one accepted connection: HTTP/1.1 with keep-alive, requests answered one after another
// through the router, wrapped in the request logging layer.

#include <utility>

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/router.hpp"

namespace ambrelis::kiosk::http {

// Largest request head and body accepted; larger requests get 431 or 413 and the connection closes.
inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
inline constexpr std::uint64_t kMaxRequestBodyBytes = 1024 * 1024;

// Runs until the client closes, a request asks to close, a write fails or a streamed body ends.
// The socket's executor must be a strand (streamed bodies run several tasks on it).
asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, std::shared_ptr<const Router> router);

}  // namespace ambrelis::kiosk::http
