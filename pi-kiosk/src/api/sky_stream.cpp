#include "api/sky_stream.hpp"

#include <string>

namespace ambrelis::kiosk::api {

boost::asio::awaitable<void> send_sky_events(LatestValueReceiver<PublishedSkyPtr> sky_rx, http::StreamSink sink,
                                             std::shared_ptr<ApiMetrics> metrics) {
    const OpenStreamClient counted(std::move(metrics));
    // Takes the current value and marks its version as seen, so a publication that comes while an
    // event is being sent ends the next wait at once.
    PublishedSkyPtr published = sky_rx.borrow_and_mark_seen();
    for (;;) {
        if (published && !co_await sink.send(stream_event_bytes(published))) co_return;
        if (!sink.connected() || !co_await sky_rx.changed()) co_return;
        published = sky_rx.borrow_and_mark_seen();
    }
}

http::Response sky_stream(const AppState& state) {
    http::StreamBody body;
    body.produce = [sky_rx = state.sky_rx, metrics = state.metrics](http::StreamSink sink) {
        return send_sky_events(sky_rx, std::move(sink), metrics);
    };
    body.keep_alive_interval = kSkyStreamKeepAliveInterval;
    body.keep_alive_text = kSkyStreamKeepAlive;
    http::Response response = http::Response::stream("text/event-stream", std::move(body));
    response.header(http::Field::cache_control, "no-cache");
    // A reverse proxy that buffers responses (nginx does by default) would hold each event until the
    // next one pushed it out, a whole publication late; this asks it to pass events on at once.
    response.headers.set("X-Accel-Buffering", "no");
    return response;
}

}  // namespace ambrelis::kiosk::api
