#pragma once
// Reads a server-sent-events stream incrementally, block by block, with timeouts.

#include <optional>
#include <string>
#include <vector>

#include "support/http_client.hpp"

namespace ambrelis::e2e {

// One block of the stream (the lines up to a blank line).
struct SseBlock {
    std::string event;                  // value of the "event" field, empty if none
    std::string data;                   // "data" lines joined with "\n"
    std::optional<std::string> id;      // value of the "id" field
    std::optional<std::string> retry;   // value of the "retry" field
    std::vector<std::string> comments;  // lines starting with ":" (text after the colon)

    // A block with no field at all (only comments, such as a keep-alive).
    bool is_comment_only() const { return event.empty() && data.empty() && !has_data && !id && !retry; }
    bool has_data = false;  // at least one "data" line (the data itself may be empty)
};

class SseReader {
public:
    // Opens a connection, sends GET target (with "accept: text/event-stream") and reads the head.
    static SseReader open(int port, std::string target, HeaderList headers = {},
                          milliseconds timeout = milliseconds(5000));

    const HttpResponse& head() const { return head_; }

    // The next block, comment-only blocks included; nullopt at the end of the stream or when the
    // timeout passes first (see ended()).
    std::optional<SseBlock> next_block(milliseconds timeout);
    // The next block that carries fields (comment-only blocks are skipped, but counted).
    std::optional<SseBlock> next_event(milliseconds timeout);

    bool ended() const { return ended_; }
    std::size_t comment_blocks_skipped() const { return comment_blocks_skipped_; }
    HttpConnection& connection() { return connection_; }

private:
    SseReader(HttpConnection connection, HttpResponse head)
        : connection_(std::move(connection)), head_(std::move(head)) {}

    HttpConnection connection_;
    HttpResponse head_;
    std::string pending_;  // decoded body bytes not yet split into blocks
    bool ended_ = false;
    std::size_t comment_blocks_skipped_ = 0;
};

// Parses one block's text (without the terminating blank line). Line ends: "\n", "\r\n" or "\r".
SseBlock parse_sse_block(std::string_view text);

}  // namespace ambrelis::e2e
