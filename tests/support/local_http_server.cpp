/*
 * Serves scripted HTTP answers to tests on a loopback port and records what was asked. One thread
 * polls the listener and starts a thread for each accepted connection, which reads a request,
 * stores it, runs the current handler and writes the response. The handler, the stored requests
 * and the list of connection threads are guarded by mutex_, while the atomic stopping_ ends the
 * accept loop and cuts response delays short.
 */
#include "support/local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ambrelis::e2e {
namespace {

// A code without its own case still gets a phrase: 418 is answered as "HTTP/1.1 418 Status".
const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Reads the request head and a content-length body; false when the peer went away first.
bool read_request(int fd, LocalRequest& request, Clock::time_point deadline) {
    std::string buffer;
    std::size_t head_end;
    // The head can arrive in pieces, or with part of the body behind it, so the whole buffer is
    // searched again after each read.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (read_some(fd, buffer, deadline) <= 0) return false;
    }
    std::string_view head(buffer.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::size_t space1 = request_line.find(' ');
    // With no space at all, space1 + 1 wraps from npos to 0, so this search stays valid and the
    // check below rejects the line. For "GET /x HTTP/1.1" the spaces are at 3 and 6, and the
    // target is substr(4, 2), "/x".
    const std::size_t space2 = request_line.find(' ', space1 + 1);
    if (space1 == std::string_view::npos || space2 == std::string_view::npos) return false;
    request.method = std::string(request_line.substr(0, space1));
    request.target = std::string(request_line.substr(space1 + 1, space2 - space1 - 1));
    std::size_t content_length = 0;
    // Each pass first drops the line already handled and its two-byte line end. The last header
    // has no line end inside head, so line_end becomes npos and the loop stops after that header.
    while (line_end != std::string_view::npos) {
        head.remove_prefix(line_end + 2);
        line_end = head.find("\r\n");
        const std::string_view line = head.substr(0, line_end);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        if (iequals(line.substr(0, colon), "content-length")) content_length = std::stoul(std::string(value));
    }
    // The head read may already have taken body bytes; they are kept here and the loop below
    // fetches only the rest. Without a content-length header nothing more is read.
    request.body = buffer.substr(head_end + 4);
    while (request.body.size() < content_length) {
        if (read_some(fd, request.body, deadline) <= 0) return false;
    }
    return true;
}

}  // namespace

LocalHttpServer::LocalHttpServer() : LocalHttpServer(LocalResponse{}) {}

LocalHttpServer::LocalHttpServer(LocalResponse fixed)
    : LocalHttpServer(Handler([fixed](const LocalRequest&) { return fixed; })) {}

LocalHttpServer::LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed sin_port asks the kernel for a free port, and getsockname then writes the chosen
    // one back into address.
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses listener_ at once. Clients that connect before the first
    // accept wait in the listen queue.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;
    // Once this thread has ended, no connection thread can be added, so the list taken below is
    // complete.
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connection_threads_);
    }
    // Joined without holding mutex_: serve() locks it to store its request, and would otherwise
    // deadlock with this join.
    for (auto& thread : threads) thread.join();
}

std::string LocalHttpServer::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void LocalHttpServer::set_response(LocalResponse response) {
    set_handler([response = std::move(response)](const LocalRequest&) { return response; });
}

void LocalHttpServer::set_handler(Handler handler) {
    // A connection that has already copied the old handler still answers with it; later ones use
    // the new one.
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<LocalRequest> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LocalHttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool LocalHttpServer::wait_for_requests(std::size_t count, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count covers the server's whole life, so requests that arrived before the call count too
    // and may satisfy it at once.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LocalHttpServer::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listener_.get(), POLLIN, 0};
        // The 50 ms limit lets the loop look at stopping_ even when no client connects.
        if (::poll(&waiting, 1, 50) != 1) continue;
        Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) continue;
        std::lock_guard lock(mutex_);
        // The descriptor travels into the thread as a plain int, and the Fd built there takes over
        // closing it.
        connection_threads_.emplace_back([this, fd = connection.release()] { serve(Fd(fd)); });
    }
}

void LocalHttpServer::serve(Fd connection) {
    // An exception leaving a thread would terminate the test program, so one thrown by the handler
    // or by a malformed content-length ends just this connection.
    try {
        LocalRequest request;
        if (!read_request(connection.get(), request, Clock::now() + milliseconds(10000))) return;
        Handler handler;
        {
            // The request is stored before the handler runs, so a waiting test can wake before the
            // answer is sent. Copying the handler lets it run unlocked, so it may itself call
            // requests() or set_handler().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            handler = handler_;
        }
        arrived_.notify_all();
        const LocalResponse response = handler(request);
        // Sleep in small steps so that destruction is not held up by a long delay.
        const auto answer_at = Clock::now() + response.delay;
        while (Clock::now() < answer_at && !stopping_) std::this_thread::sleep_for(milliseconds(10));
        if (response.close_without_answer || stopping_) return;
        std::string text =
            "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        // For HEAD the length still tells the size of the body that is left out below.
        text += "content-length: " + std::to_string(response.body.size()) + "\r\nconnection: close\r\n\r\n";
        if (request.method != "HEAD") text += response.body;
        write_all(connection.get(), text);
        ::shutdown(connection.get(), SHUT_WR);
    } catch (const std::exception&) {
        // The client went away; nothing to do.
    }
}

}  // namespace ambrelis::e2e
