#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests that need something to download from
// (an element-set source, a failing or slow source). Each connection carries one request and
// is closed after the response. Runs on its own threads until destroyed.
//
//   LocalHttpServer source(LocalResponse{200, tle_text});
//   ServerOptions options; options.tle_url = source.url("/visual.txt");

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/socket.hpp"

namespace ambrelis::e2e {

struct LocalRequest {
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;
};

struct LocalResponse {
    int status = 200;
    std::string body;
    HeaderList headers;                 // content-length and connection: close are added
    milliseconds delay{0};              // wait this long before answering
    bool close_without_answer = false;  // drop the connection after reading the request
};

class LocalHttpServer {
public:
    using Handler = std::function<LocalResponse(const LocalRequest&)>;

    LocalHttpServer();  // answers 200 with an empty body until told otherwise
    explicit LocalHttpServer(LocalResponse fixed);
    explicit LocalHttpServer(Handler handler);
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    ~LocalHttpServer();

    int port() const { return port_; }
    // "http://127.0.0.1:<port><target>"
    std::string url(std::string_view target = "/") const;

    void set_response(LocalResponse response);
    void set_handler(Handler handler);

    // Requests received so far, in order.
    std::vector<LocalRequest> requests() const;
    std::size_t request_count() const;
    // Waits until at least count requests have arrived.
    bool wait_for_requests(std::size_t count, milliseconds timeout) const;

private:
    void accept_loop();
    void serve(Fd connection);

    Fd listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Handler handler_;
    std::vector<LocalRequest> requests_;
    std::vector<std::thread> connection_threads_;
    std::thread accept_thread_;
};

}  // namespace ambrelis::e2e
