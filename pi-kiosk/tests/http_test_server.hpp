#pragma once
// In-process server and a small blocking client for the HTTP framework tests. The server listens
// on 127.0.0.1 with an ephemeral port and runs on its own threads, laid out as the runtime's: the
// listener on one io_context, the connections on two more, one thread each.

#include <utility>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "sync/run_on_pool.hpp"
#include "http/listener.hpp"
#include "http/router.hpp"

namespace ambrelis::kiosk::http::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class TestServer {
public:
    TestServer()
        : work_{asio::make_work_guard(io_), asio::make_work_guard(connections_[0]),
                asio::make_work_guard(connections_[1])},
          blocking_(2) {}
    ~TestServer() {
        for (auto& work : work_) work.reset();
        io_.stop();
        for (auto& context : connections_) context.stop();
        for (auto& thread : threads_) thread.join();
        blocking_.join();
    }

    PoolExecutor blocking() { return blocking_.get_executor(); }

    // Binds 127.0.0.1:0 and serves `router`, its connections taking the two contexts in turn.
    void start(Router router) {
        boost::system::error_code ec;
        auto acceptor = bind_listener(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), ec);
        if (ec) throw boost::system::system_error(ec);
        port_ = acceptor.local_endpoint().port();
        spawn_server(std::move(acceptor), std::make_shared<const Router>(std::move(router)), {},
                     {connections_[0].get_executor(), connections_[1].get_executor()});
        threads_.emplace_back([this] { io_.run(); });
        for (auto& context : connections_) threads_.emplace_back([&context] { context.run(); });
    }

    unsigned short port() const { return port_; }

private:
    // Destroyed after io_: the listener's pending accept holds a socket made for a connection context.
    asio::io_context connections_[2]{asio::io_context(1), asio::io_context(1)};
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_[3];
    asio::thread_pool blocking_;
    std::vector<std::thread> threads_;
    unsigned short port_ = 0;
};

struct Reply {
    unsigned status = 0;
    bhttp::fields headers;
    std::string body;

    std::string header(bhttp::field name) const {
        // Missing fields give a marker text, which tells them apart from fields present with an
        // empty value.
        auto it = headers.find(name);
        return it == headers.end() ? std::string("<absent>") : std::string(it->value());
    }
};

// One connection to the test server; requests go one after another over it.
class TestClient {
public:
    explicit TestClient(unsigned short port) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    }

    Reply request(bhttp::verb method, std::string target,
                  std::vector<std::pair<bhttp::field, std::string>> headers = {}) {
        bhttp::request<bhttp::string_body> req(method, target, 11);
        req.set(bhttp::field::host, "127.0.0.1");
        // set() replaces, so a caller can override the host, and a name given twice keeps its last
        // value.
        for (auto& [name, value] : headers) req.set(name, value);
        // Derives the body's length headers from the method and the body, so it follows the
        // caller's fields.
        req.prepare_payload();
        bhttp::write(socket_, req);
        return read_reply(method == bhttp::verb::head);
    }

    // Writes raw bytes (for malformed requests).
    void send_raw(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

    Reply read_reply(bool head = false) {
        bhttp::response_parser<bhttp::string_body> parser;
        // A reply above 64 MiB makes the read throw; the test bodies are a little over 4 MiB.
        parser.body_limit(64 * 1024 * 1024);
        // A HEAD reply announces a length without sending the bytes. Unless told to skip the body,
        // the parser would wait for them.
        parser.skip(head);
        // May read past the end of this reply; the surplus stays in buffer_, which is why the
        // buffer belongs to the connection and not to this call.
        bhttp::read(socket_, buffer_, parser);
        auto res = parser.release();
        Reply reply;
        reply.status = res.result_int();
        reply.body = std::move(res.body());
        reply.headers = std::move(res.base());
        return reply;
    }

    // True when the server has closed the connection (reads end of stream).
    bool closed_by_server() {
        char byte;
        boost::system::error_code ec;
        // Blocks until a byte or the close arrives, and bypasses buffer_, so call it once the last
        // reply has been read in full. A byte that does arrive is consumed and gives false.
        socket_.read_some(asio::buffer(&byte, 1), ec);
        // A reset counts too: closing a socket with unread input, as after an oversized request,
        // can reach the client that way.
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

    tcp::socket& socket() { return socket_; }

private:
    asio::io_context io_;
    tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

// The client is destroyed on return, which closes the connection, so calls share no keep-alive
// state.
inline Reply fetch(unsigned short port, bhttp::verb method, std::string target,
                   std::vector<std::pair<bhttp::field, std::string>> headers = {}) {
    TestClient client(port);
    return client.request(method, std::move(target), std::move(headers));
}

}  // namespace ambrelis::kiosk::http::testing
