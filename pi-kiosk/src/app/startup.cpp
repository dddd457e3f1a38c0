#include "app/startup.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <variant>

#include "api/metrics.hpp"
#include "api/routes.hpp"
#include "api/app_state.hpp"
#include "api/health.hpp"
#include "api/published_sky.hpp"
#include "config/config.hpp"
#include "config/time_zone.hpp"
#include "files/regular_file.hpp"
#include "http/listener.hpp"
#include "http/static_files.hpp"
#include "log/log.hpp"
#include "sky/sky_loop.hpp"
#include "sky/star_catalog.hpp"
#include "sky/tle_catalog.hpp"
#include "sky/tle_fetch.hpp"
#include "sky/tle_loop.hpp"
#include "sky/url_credentials.hpp"
#include "sync/latest_value.hpp"
#include "zone/tzif.hpp"

namespace ambrelis::kiosk {
namespace {

// Pass predictions admitted per compute thread, running or waiting; more are answered 503 at once.
// Most cost milliseconds; 30-day windows of slow deep-space orbits cost seconds, the slowest real
// one over a minute (bench/README.md). Predictions whose clients have gone do not count.
constexpr std::size_t kPredictionsPerComputeThread = 8;

// A configured time limit; 0 is none, and limits beyond a year are a year (the timer counts
// nanoseconds in 64 bits).
std::chrono::steady_clock::duration deadline_from_seconds(std::uint64_t seconds) {
    constexpr std::uint64_t kYear_s = 365ULL * 24 * 3600;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kYear_s)));
}

// The element-set loop's settings; warns when the configuration asks for more downloads than the
// source's floor allows.
TleLoopConfig tle_loop_config(const TleConfig& tle) {
    TleLoopConfig loop{tle.url, pacing_for(tle.url, tle.refresh_hours, tle.min_interval_minutes),
                       "ambrelis-pi-kiosk/" + api::app_version(), tle.cache_file};
    if (refresh_period(tle.refresh_hours) < loop.pacing.min_interval) {
        log::warn("TLE refresh period below the download floor",
                  {{"refresh_hours", tle.refresh_hours},
                   {"min_interval_minutes", static_cast<std::uint64_t>(loop.pacing.min_interval.count() / 60)},
                   {"source", url_without_credentials(tle.url)}});
    }
    return loop;
}

}  // namespace

bool install_static_frontend(http::Router& router, const std::optional<std::filesystem::path>& static_dir,
                             PoolExecutor blocking) {
    std::error_code ec;
    if (!static_dir || !std::filesystem::is_directory(*static_dir, ec)) return false;
    log::info("serving static frontend", {{"path", static_dir->string()}});
    router.fallback(http::no_cache_html(http::make_static_service(*static_dir, blocking)));
    return true;
}

std::optional<StartupError> start(Runtime& runtime) {
    log::init_from_env();

    auto loaded = load_config();
    if (auto* error = std::get_if<ConfigError>(&loaded)) return StartupError{error->message};
    const Config config = std::get<Config>(std::move(loaded));
    // The cache is replaced by a rename: over a device node or a FIFO that would destroy it.
    if (config.tle.cache_file && exists_and_is_not_regular(*config.tle.cache_file)) {
        return StartupError{"the [tle] cache_file " + config.tle.cache_file->string() +
                            " exists and is not a regular file"};
    }

    // The observer's time zone, read once: its local dates and times are the almanac's.
    std::shared_ptr<const zone::ZoneRules> zone_rules;
    if (config.observer.time_zone) {
        auto read = zone::read_zone(*config.observer.time_zone, kZoneInfoDir);
        if (auto* problem = std::get_if<std::string>(&read)) return StartupError{"time zone " + *problem};
        zone_rules = std::make_shared<const zone::ZoneRules>(std::get<zone::ZoneRules>(std::move(read)));
    }

    core::Observer observer{config.observer.name, config.observer.latitude_deg, config.observer.longitude_deg,
                            config.observer.elevation_m};
    log::info("observer", {{"name", observer.name}, {"lat", observer.latitude_deg}, {"lon", observer.longitude_deg}});

    TleCatalog tles = make_tle_catalog();
    auto tle_status = std::make_shared<TleSourceStatus>(config.tle.url);
    TleLoopConfig tle_loop = tle_loop_config(config.tle);

    // A download under way is abandoned at a stop.
    runtime.at_stop(cancel_downloads);

    auto [sky_tx, sky_rx] = make_latest_value_channel<PublishedSkyPtr>(nullptr);
    // Streams wait for the next snapshot in the channel: at a stop they are woken and end. The stop
    // holds a closer, not a sender: the sky loop's publish function holds the only sender.
    runtime.at_stop([closer = sky_tx.closer()] { closer.close(); });

    // The star catalogue is read by the sky loop (below): the handlers never read it.
    AppState state{.observer = std::move(observer),
                   .tles = std::move(tles),
                   .sky_rx = std::move(sky_rx),
                   .max_stars = config.server.max_stars,
                   .tle_status = std::move(tle_status),
                   .time_zone = config.observer.time_zone,
                   .zone = std::move(zone_rules)};
    state.positions = Positions{config.sky.apparent ? PositionsMode::apparent : PositionsMode::geometric,
                                {{config.sky.pressure_hpa, config.sky.temperature_c}, config.sky.ut1_minus_utc_s}};
    log::info("positions", {{"mode", std::string(positions_name(state.positions.mode))}});

    http::Router router;
    router.count_requests(state.metrics->requests);
    const api::ComputePools pools{
        runtime.compute(), JobSlots::make(kPredictionsPerComputeThread * runtime.compute_threads()), runtime.lookups()};
    router.nest("/api", api::api_routes(state, pools));
    router.get("/metrics", [state](const http::RequestInfo&) { return api::get_metrics(state); });

    install_static_frontend(router, config.server.static_dir, runtime.blocking());
    // The request logging layer wraps the whole router: every connection applies it to each request.

    const auto endpoint = http::parse_socket_address(config.server.bind_addr);
    if (!endpoint) return StartupError{"invalid socket address syntax"};
    boost::system::error_code ec;
    auto acceptor = http::bind_listener(runtime.io(), *endpoint, ec);
    if (ec) return StartupError{"cannot listen on " + http::format_socket_address(*endpoint) + ": " + ec.message()};
    // The address actually bound: with port 0 the system chose the port.
    const auto bound = acceptor.local_endpoint(ec);
    log::info("ambrelis-pi-kiosk listening", {{"addr", http::format_socket_address(ec ? *endpoint : bound)}});

    const http::ConnectionDeadlines deadlines{deadline_from_seconds(config.server.idle_timeout_s),
                                              deadline_from_seconds(config.server.request_head_timeout_s),
                                              deadline_from_seconds(config.server.send_timeout_s)};
    http::spawn_server(std::move(acceptor), std::make_shared<const http::Router>(std::move(router)), deadlines,
                       runtime.connection_executors());

    // The background work starts once the server answers, so that it does not hold up the first
    // answers: the sky loop reads the star catalogue on the blocking pool and publishes no snapshot
    // before it has it (GET /api/v1/sky is 503 until then); the first download loads libcurl.
    // Each snapshot is rendered once, when it is published; every client then gets the shared bytes.
    // The loop's publish function takes the channel's only sender: the handlers hold the receiver.
    spawn_sky_loop(runtime.io().get_executor(),
                   StarsToRead{.pool = runtime.blocking(),
                               .read = [static_dir = config.server.static_dir] { return load_stars(static_dir); }},
                   SkyLoopInputs{.observer = state.observer,
                                 .tles = state.tles,
                                 .max_stars = state.max_stars,
                                 .publish = sky_publisher(std::move(sky_tx)),
                                 .positions = state.positions});
    spawn_tle_loop({.executor = runtime.io().get_executor(),
                    .downloads = runtime.downloads(),
                    .config = std::move(tle_loop),
                    .tles = state.tles,
                    .status = state.tle_status});
    return std::nullopt;
}

}  // namespace ambrelis::kiosk
