// Rendering time of the JSON documents written per request, from fixed inputs: the passes of a
// satellite (30, as a month of an ISS-like orbit gives), its position, its detailed passes (10, with a
// track every ten seconds), the almanac of one night, the status, the health and the observer
// documents. The inputs are made once; each iteration renders one document into a new string.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ambrelis/core/almanac.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/passes.hpp"
#include "api/almanac_document.hpp"
#include "api/health.hpp"
#include "api/observer.hpp"
#include "api/passes_document.hpp"
#include "api/satellite_document.hpp"
#include "api/satellite_passes_document.hpp"
#include "api/status_document.hpp"
#include "zone/zone_rules.hpp"

namespace {

using namespace ambrelis;
using namespace ambrelis::kiosk;

constexpr double kStartJd = 2461275.625;  // 2026-08-23T03:00Z

std::chrono::system_clock::time_point fixed_instant() {
    using namespace std::chrono;
    return sys_days{year{2026} / August / 23} + hours{3};
}

std::vector<core::Pass> month_of_passes() {
    std::vector<core::Pass> passes;
    for (int i = 0; i < 30; ++i) {
        const double rise = kStartJd + i * 0.9871;
        passes.push_back({rise, 211.37 + i, rise + 0.0031, 12.5 + i * 2.1, 150.2 + i, rise + 0.0067, 61.9 + i,
                          578.4 + i});
    }
    return passes;
}

std::vector<core::PassDetails> detailed_passes() {
    std::vector<core::PassDetails> passes;
    for (int i = 0; i < 10; ++i) {
        const double rise = kStartJd + i * 0.9871;
        core::PassDetails pass{{rise, 0.0, 211.37 + i}, {rise + 0.0031, 45.6 + i, 150.2 + i}, {rise + 0.0067, 0.0, 61.9},
                               578.4 + i, i == 0, std::nullopt, -12.3, {}};
        if (i % 2 == 0) pass.visible = core::VisibleSpan{rise + 0.001, rise + 0.005};
        for (int s = 0; s * 10 < 578; ++s) {
            pass.track.push_back({rise + s * 10.0 / 86400.0, 0.16 * s, 211.37 + i - 0.26 * s});
        }
        passes.push_back(std::move(pass));
    }
    return passes;
}

void BM_PassesDocument(benchmark::State& state) {
    const std::vector<core::Pass> passes = month_of_passes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(api::passes_document(30.0, 10.0, "Atlanta, GA", "ISS (ZARYA)", passes));
    }
}
BENCHMARK(BM_PassesDocument);

void BM_SatelliteDocument(benchmark::State& state) {
    const api::SatelliteNow satellite{"ISS (ZARYA)", 25544, fixed_instant() - std::chrono::hours(30), 1.25,
                                      fixed_instant(),
                                      api::SatellitePosition{34.567, 359.98, 1234.56, core::Illumination::Sunlit}};
    for (auto _ : state) benchmark::DoNotOptimize(api::satellite_document(satellite));
}
BENCHMARK(BM_SatelliteDocument);

void BM_SatellitePassesDocument(benchmark::State& state) {
    const std::vector<core::PassDetails> passes = detailed_passes();
    const api::SatellitePassesHeader header{"ISS (ZARYA)", 25544, "Atlanta, GA", 10.0, 10.0, false};
    for (auto _ : state) benchmark::DoNotOptimize(api::satellite_passes_document(header, passes));
}
BENCHMARK(BM_SatellitePassesDocument);

void BM_AlmanacDocument(benchmark::State& state) {
    const core::Observer observer = core::Observer::atlanta();
    const core::Almanac almanac =
        core::compute_almanac(observer, {kStartJd - 0.125 + 0.17, kStartJd + 0.875 + 0.17},
                              {kStartJd + 0.375 + 0.17, kStartJd + 1.375 + 0.17});
    const zone::ZoneRules zone("Test/Minus4", -4 * 3600, {}, {}, std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(api::almanac_document({2026, 8, 23}, zone, observer, almanac));
}
BENCHMARK(BM_AlmanacDocument);

void BM_StatusDocument(benchmark::State& state) {
    api::StatusInputs status;
    status.version = "0.1.0";
    status.observer = core::Observer::atlanta();
    status.time_zone = "America/New_York";
    status.now = fixed_instant();
    status.snapshot = api::SnapshotTime{"2026-08-23T02:59:59.500+00:00", fixed_instant() - std::chrono::milliseconds(500)};
    status.tle.source = "https://example.invalid/active.txt";
    status.tle.last_attempt = fixed_instant() - std::chrono::minutes(5);
    status.tle.last_attempt_ok = true;
    status.tle.last_success = status.tle.last_attempt;
    status.tle.next_attempt = fixed_instant() + std::chrono::hours(2);
    status.tle.downloads_ok = 12;
    status.tle.count = 11000;
    status.tle.epochs = EpochSpread{kStartJd - 0.1, kStartJd - 1.2, kStartJd - 30.5};
    for (auto _ : state) benchmark::DoNotOptimize(api::status_document(status));
}
BENCHMARK(BM_StatusDocument);

// Rendered once, when the routes are built; each request shares the bytes.
void BM_HealthDocument(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(api::health_document());
}
BENCHMARK(BM_HealthDocument);

void BM_ObserverDocument(benchmark::State& state) {
    const core::Observer observer = core::Observer::atlanta();
    for (auto _ : state) {
        benchmark::DoNotOptimize(api::observer_json(observer));
        benchmark::DoNotOptimize(api::apparent_observer_json(observer));
    }
}
BENCHMARK(BM_ObserverDocument);

}  // namespace

BENCHMARK_MAIN();
