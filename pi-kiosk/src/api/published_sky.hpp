#pragma once
// A published sky snapshot: the snapshot and its two JSON renderings, rendered once when the sky
// loop publishes it. Every request and every stream event then sends the shared bytes.

#include <utility>

#include <functional>
#include <memory>
#include <string>

#include "sky/sky_state.hpp"
#include "sync/latest_value.hpp"

namespace ambrelis::kiosk {

struct PublishedSky {
    SkyState sky;
    std::string sorted_json;   // body of GET /api/v1/sky
    std::string stream_event;  // one complete "sky" server-sent event
};

using PublishedSkyPtr = std::shared_ptr<const PublishedSky>;

PublishedSkyPtr publish_sky(SkyState sky);

// The sky loop's publish function: each snapshot goes through publish_sky into the channel. It
// owns `sky_tx`, which should be the channel's only sender, so that the channel closes (and every
// stream waiting in it ends) when the loop that holds the function ends.
std::function<void(SkyState)> sky_publisher(LatestValueSender<PublishedSkyPtr> sky_tx);

// Views of the published bytes that share ownership of the snapshot (no copy).
std::shared_ptr<const std::string> sorted_json_bytes(const PublishedSkyPtr& published);
std::shared_ptr<const std::string> stream_event_bytes(const PublishedSkyPtr& published);

}  // namespace ambrelis::kiosk
