#pragma once
// GET /api/v1/sky/stream: server-sent events, one "sky" event per published snapshot.

#include <utility>

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "api/app_state.hpp"
#include "http/response.hpp"

namespace ambrelis::kiosk::api {

// The keep-alive comment and how long the stream stays silent before sending it.
inline constexpr std::chrono::seconds kSkyStreamKeepAliveInterval{15};
inline constexpr const char* kSkyStreamKeepAlive = ":\n\n";

// 200 text/event-stream, no-cache. The body starts with the current snapshot's event (when there
// is one), then sends the newest snapshot each time a newer one is published: a client that reads
// slowly skips the snapshots published meanwhile. It ends when the client goes, or when the
// channel closes: at a stop, or when the sky loop that holds the channel's sender ends.
http::Response sky_stream(const AppState& state);

// The body of one stream: events from `sky_rx` (a receiver of its own) into `sink`.
// While it runs, the stream is counted among the open ones in `metrics` (when given).
boost::asio::awaitable<void> send_sky_events(LatestValueReceiver<PublishedSkyPtr> sky_rx, http::StreamSink sink,
                                             std::shared_ptr<ApiMetrics> metrics = nullptr);

}  // namespace ambrelis::kiosk::api
