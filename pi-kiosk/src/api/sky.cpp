#include "api/sky.hpp"

#include <cstdint>
#include <memory>

namespace ambrelis::kiosk::api {
namespace {

// The snapshot a thread last answered with, and its body's memory file, under a reference count of
// that thread's own: a request on a connection thread then takes no lock and writes no count that
// another thread writes (every connection thread would otherwise contend for the channel's lock
// and the snapshot's count). A thread holds its snapshot until it answers with a newer one: at
// most one snapshot for each thread that answered this route.
struct ThreadSky {
    struct Held {
        PublishedSkyPtr published;
        std::shared_ptr<const UniqueFd> file;
    };
    std::uint64_t channel = 0;
    std::uint64_t version = 0;
    std::shared_ptr<const Held> held;
};

thread_local ThreadSky t_sky;

}  // namespace

http::Response get_sky(const AppState& state) {
    ThreadSky& mine = t_sky;
    const std::uint64_t channel = state.sky_rx.channel_id();
    if (!mine.held || mine.channel != channel || mine.version != state.sky_rx.version()) {
        std::uint64_t version = 0;
        PublishedSkyPtr published = state.sky_rx.current(&version);
        if (!published) return http::Response::empty(http::Status::service_unavailable);
        auto file = http::shared_body_file(sorted_json_bytes(published));
        mine.held = std::make_shared<const ThreadSky::Held>(ThreadSky::Held{std::move(published), std::move(file)});
        mine.channel = channel;
        mine.version = version;
    }
    const std::shared_ptr<const ThreadSky::Held>& held = mine.held;
    http::Response response = http::Response::shared(
        http::Status::ok, http::SharedBytes(held, &held->published->sorted_json), "application/json");
    if (held->file) response.body_file = std::shared_ptr<const UniqueFd>(held, held->file.get());
    return response;
}

}  // namespace ambrelis::kiosk::api
