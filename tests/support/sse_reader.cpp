/*
 * Turns the body of an HTTP response into server-sent-event blocks as the bytes arrive.
 * SseReader::open sends the request and reads the head; after that next_block appends body parts
 * to pending_, cuts off the first complete block with find_block_end and hands its text to
 * parse_sse_block. next_event sits on top and drops blocks without fields. Bytes after a block
 * stay in pending_, so one part may serve several calls and a block may span many parts.
 */
#include "support/sse_reader.hpp"

namespace ambrelis::e2e {

SseBlock parse_sse_block(std::string_view text) {
    SseBlock block;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            const std::size_t skip = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
            text.remove_prefix(end + skip);
        }
        if (line.empty()) continue;
        if (line.front() == ':') {
            block.comments.emplace_back(line.substr(1));
            continue;
        }
        const std::size_t colon = line.find(':');
        std::string_view field = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        // Only one space is dropped: "data:  x" gives " x". A line with no colon is a field name
        // with an empty value.
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (field == "event") {
            block.event = std::string(value);
        } else if (field == "data") {
            // Tests has_data, not data, so an empty first line still counts: "data:" then "data:x"
            // gives "\nx".
            if (block.has_data) block.data += '\n';
            block.data += value;
            block.has_data = true;
        } else if (field == "id") {
            block.id = std::string(value);
        } else if (field == "retry") {
            block.retry = std::string(value);
        }
    }
    return block;
}

SseReader SseReader::open(int port, std::string target, HeaderList headers, milliseconds timeout) {
    HttpConnection connection = HttpConnection::open(port, timeout);
    bool has_accept = false;
    for (const auto& header : headers) has_accept = has_accept || iequals(header.first, "accept");
    if (!has_accept) headers.emplace_back("accept", "text/event-stream");
    connection.send(HttpRequest{"GET", std::move(target), std::move(headers), {}});
    HttpResponse head = connection.read_head(false, timeout);
    return SseReader(std::move(connection), std::move(head));
}

namespace {

// Position just past the blank line that ends the first block, and where the block's text ends.
bool find_block_end(const std::string& text, std::size_t& block_end, std::size_t& next_start) {
    // For "data: a\r\n\r\n" the line ends start at 7 and 9, so block_end is 7 and next_start 11. A
    // "\r" as the last byte gives false, since a "\n" in the next part would still belong to it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line end followed directly by another line end.
        std::size_t first = 0;
        if (text[i] == '\n') {
            first = 1;
        } else if (text[i] == '\r') {
            if (i + 1 >= text.size()) return false;  // wait: may be "\r\n"
            first = text[i + 1] == '\n' ? 2 : 1;
        } else {
            continue;
        }
        const std::size_t j = i + first;
        if (j >= text.size()) return false;
        if (text[j] == '\n' || text[j] == '\r') {
            std::size_t second = 1;
            if (text[j] == '\r') {
                if (j + 1 >= text.size()) return false;
                if (text[j + 1] == '\n') second = 2;
            }
            block_end = i;
            next_start = j + second;
            return true;
        }
        // The loop's increment then lands on j, so the "\n" of a "\r\n" isn't taken for a second
        // line end.
        i = j - 1;
    }
    return false;
}

}  // namespace

// One deadline covers all reads of a call. Buffered blocks are returned before ended_ is looked
// at, and after a timeout the partial block stays in pending_ for the next call. Text left without
// a closing blank line when the stream ends is not returned.
std::optional<SseBlock> SseReader::next_block(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // A leading line end belongs to no block (stream start or a stray blank line).
        while (!pending_.empty() && (pending_.front() == '\n' || (pending_.front() == '\r' && pending_.size() > 1))) {
            pending_.erase(0, pending_.compare(0, 2, "\r\n") == 0 ? 2 : 1);
        }
        std::size_t block_end = 0;
        std::size_t next_start = 0;
        if (find_block_end(pending_, block_end, next_start)) {
            SseBlock block = parse_sse_block(std::string_view(pending_).substr(0, block_end));
            pending_.erase(0, next_start);
            return block;
        }
        if (ended_) return std::nullopt;
        auto part = connection_.read_body_part(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
        if (!part) {
            if (!connection_.timed_out()) ended_ = true;
            if (connection_.timed_out() || pending_.empty()) return std::nullopt;
            continue;
        }
        pending_ += *part;
    }
}

// Skipped blocks don't extend the deadline. A block holding only unknown field names counts as
// comment-only too.
std::optional<SseBlock> SseReader::next_event(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto block = next_block(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
        if (!block || !block->is_comment_only()) return block;
        ++comment_blocks_skipped_;
    }
}

}  // namespace ambrelis::e2e
