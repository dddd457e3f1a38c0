/*
 * Renders a sky snapshot into its two texts before it is published, then hands out pointers to
 * those texts that keep the snapshot alive.
 */
#include "api/published_sky.hpp"

#include <algorithm>

#include "api/sky_json.hpp"

namespace ambrelis::kiosk {

PublishedSkyPtr publish_sky(SkyState sky) {
    auto published = std::make_shared<PublishedSky>();
    published->sorted_json = render_sky_sorted(sky);
    std::string direct = render_sky_direct(sky);
    // An event's data must be one line; the compact rendering has no raw line breaks, but drop any.
    std::erase_if(direct, [](char c) { return c == '\n' || c == '\r'; });
    // The fixed text around the data takes 19 characters, 17 before and 2 after, so 20 covers it
    // and the appends need no reallocation.
    published->stream_event.reserve(direct.size() + 20);
    published->stream_event.append("event: sky\ndata: ").append(direct).append("\n\n");
    // Moved last, because both renderings above read `sky`.
    published->sky = std::move(sky);
    return published;
}

std::function<void(SkyState)> sky_publisher(LatestValueSender<PublishedSkyPtr> sky_tx) {
    return [sky_tx = std::move(sky_tx)](SkyState sky) { sky_tx.send(publish_sky(std::move(sky))); };
}

std::shared_ptr<const std::string> sorted_json_bytes(const PublishedSkyPtr& published) {
    // The aliasing constructor points at the member but counts as an owner of the whole snapshot;
    // `published` must not be null.
    return {published, &published->sorted_json};
}

std::shared_ptr<const std::string> stream_event_bytes(const PublishedSkyPtr& published) {
    return {published, &published->stream_event};
}

}  // namespace ambrelis::kiosk
