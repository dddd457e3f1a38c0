// Server time of GET /api/v1/status and GET /metrics: the handler from a populated state to the
// finished response (document or text included, no socket), beside a plain loop that answers a
// ready copy of the same status body, so that the rendering's share shows.
//
// The state: every set of tests/data/active.tle held by the download loop's record (with its text),
// a published snapshot of visual.tle computed for 2026-08-23T03:00Z, and request counters for the
// server's routes in every status class.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "ambrelis/core/observer.hpp"
#include "api/app_state.hpp"
#include "api/metrics.hpp"
#include "api/published_sky.hpp"
#include "api/status.hpp"
#include "sky/compute_sky.hpp"
#include "sky/tle_text.hpp"

#include "read_file.hpp"

namespace {

using namespace ambrelis;

std::chrono::system_clock::time_point fixed_instant() {
    using namespace std::chrono;
    return sys_days{year{2026} / August / 23} + hours{3};
}

kiosk::TleList element_sets(const std::string& text) {
    kiosk::ParsedTles parsed = kiosk::parse_tle_text(text);
    if (parsed.entries.empty()) throw std::runtime_error("no element sets");
    return std::move(parsed.entries);
}

kiosk::AppState populated_state() {
    auto [sky_tx, sky_rx] = kiosk::make_latest_value_channel<kiosk::PublishedSkyPtr>(nullptr);
    kiosk::AppState state{.observer = core::Observer::atlanta(),
                          .tles = kiosk::make_tle_catalog(),
                          .sky_rx = std::move(sky_rx),
                          .max_stars = 40};
    state.time_zone = "America/New_York";

    std::string active = bench::read_file(std::string(AMBRELIS_TESTDATA_DIR) + "/active.tle");
    const kiosk::TleList held = element_sets(active);
    state.tle_status = std::make_shared<kiosk::TleSourceStatus>(
        "https://kiosk:secret@celestrak.org/NORAD/elements/gp.php?GROUP=active&FORMAT=tle");
    state.tle_status->attempt_failed(fixed_instant() - std::chrono::hours(7), "HTTP 503");
    state.tle_status->attempt_succeeded(fixed_instant() - std::chrono::hours(1));
    state.tle_status->list_held(held, std::move(active), fixed_instant() - std::chrono::hours(1));
    state.tle_status->next_attempt_at(fixed_instant() + std::chrono::hours(5));

    const kiosk::TleList visual = element_sets(bench::read_file(std::string(AMBRELIS_TESTDATA_DIR) + "/visual.tle"));
    auto sky = kiosk::compute_sky(state.observer, {}, visual, 40, &fixed_instant);
    if (!sky) throw std::runtime_error("no snapshot");
    sky_tx.send(kiosk::publish_sky(std::move(*sky)));

    const char* routes[] = {"/api/v1/health",
                            "/api/v1/observer",
                            "/api/v1/sky",
                            "/api/v1/sky/stream",
                            "/api/v1/sky/celestials",
                            "/api/v1/sky/satellites",
                            "/api/v1/tle/refresh",
                            "/api/v1/passes/:name",
                            "/api/v1/status",
                            "/api/v1/tle",
                            "/api/v1/satellites/:name",
                            "/api/v1/satellites/:name/passes",
                            "/metrics",
                            "static"};
    for (const char* route : routes) {
        const auto row = state.metrics->requests->row(route);
        for (auto status : {kiosk::http::Status::ok, kiosk::http::Status::not_modified, kiosk::http::Status::not_found,
                            kiosk::http::Status::internal_server_error}) {
            row->count(status);
        }
    }
    state.metrics->prediction_took(std::chrono::milliseconds(12));
    return state;
}

const kiosk::AppState& state() {
    static const kiosk::AppState populated = populated_state();
    return populated;
}

// The size of a response's body, reported beside its time.
double body_bytes(const kiosk::http::Response& response) {
    return static_cast<double>(std::get<std::string>(response.body).size());
}

void BM_Status(benchmark::State& run) {
    for (auto _ : run) {
        kiosk::http::Response response = kiosk::api::get_status(state());
        benchmark::DoNotOptimize(response);
    }
    run.counters["body_bytes"] = body_bytes(kiosk::api::get_status(state()));
}
BENCHMARK(BM_Status);

void BM_Metrics(benchmark::State& run) {
    for (auto _ : run) {
        kiosk::http::Response response = kiosk::api::get_metrics(state());
        benchmark::DoNotOptimize(response);
    }
    const std::string text = std::get<std::string>(kiosk::api::get_metrics(state()).body);
    run.counters["body_bytes"] = static_cast<double>(text.size());
    // Lines that are samples: every line but the HELP and TYPE comments.
    double samples = 0;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) samples += text[at] == '#' ? 0 : 1;
    run.counters["samples"] = samples;
}
BENCHMARK(BM_Metrics);

// The plain loop: the same status body, already rendered, copied into a response.
void BM_ReadyStatusBody(benchmark::State& run) {
    const std::string body = std::get<std::string>(kiosk::api::get_status(state()).body);
    for (auto _ : run) {
        kiosk::http::Response response = kiosk::http::Response::json(body);
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_ReadyStatusBody);

}  // namespace

BENCHMARK_MAIN();
