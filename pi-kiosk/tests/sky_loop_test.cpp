#include "sky/sky_loop.hpp"

#include <utility>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace ambrelis::kiosk {
namespace {

boost::asio::awaitable<void> take_catalogue(TleCatalog tles, std::promise<void>* taken) {
    auto guard = co_await tles->write();
    taken->set_value();
}

// Publishing renders the snapshot; the element-set refresh must not wait for that. A writer that
// asks for the catalogue while the first snapshot is being published gets it before the
// publication ends (were the read lock still held, the writer would wait for it and the bounded
// wait below would run out).
TEST(SkyLoop, PublishesWithTheCatalogueReleased) {
    TleCatalog tles = make_tle_catalog();
    std::promise<void> writer_in;
    std::future<void> writer_in_future = writer_in.get_future();
    std::promise<bool> first_published;
    bool first = true;
    // Two threads: the publication waits on one, the writer runs on the other.
    boost::asio::io_context io;
    const auto publish = [&](SkyState) {
        if (!std::exchange(first, false)) return;
        boost::asio::co_spawn(io, take_catalogue(tles, &writer_in), boost::asio::detached);
        first_published.set_value(writer_in_future.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    };
    spawn_sky_loop(io.get_executor(), SkyLoopInputs{core::Observer::atlanta(),
                                                    std::make_shared<const std::vector<Star>>(), tles, 40, publish});
    std::thread one([&io] { io.run(); });
    std::thread two([&io] { io.run(); });
    const bool writer_got_it_while_publishing = first_published.get_future().get();
    io.stop();
    one.join();
    two.join();
    EXPECT_TRUE(writer_got_it_while_publishing);
}

}  // namespace
}  // namespace ambrelis::kiosk
