// The sky snapshot with the full catalogues: the Hipparcos star list of data/ (118,216 stars) and
// every set of tests/data/active.tle (16,069), read through the server's own parsers. Run through
// bench/run-server-bench.sh (figures in README.md).
//
//   ambrelis_sky_bench [google-benchmark flags]
//   ambrelis_sky_bench --cold-load-stars   one load_stars of the full catalogue in this fresh process:
//                                          wall and processor time, page faults (the server's case:
//                                          once, at start, with nothing in the heap yet)
//
// Every snapshot is computed for one fixed instant (a night in Atlanta, a day after the sets'
// epochs), so that the number of visible stars and satellites is the same in every run.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ambrelis/core/coord.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/sat.hpp"
#include "ambrelis/core/time.hpp"
#include "api/published_sky.hpp"
#include "log/log.hpp"
#include "sky/compute_sky.hpp"
#include "sky/star_catalog.hpp"
#include "sky/stars_by_brightness.hpp"
#include "sky/tle_text.hpp"

#include "read_file.hpp"

namespace {

using namespace ambrelis;
using kiosk::Star;
using kiosk::TleEntry;

constexpr std::size_t kMaxStars = 40;  // the configuration's default

using bench::read_file;

const std::string& catalogue_text() {
    static const std::string text = read_file(AMBRELIS_STAR_CATALOGUE);
    return text;
}

const std::string& active_text() {
    static const std::string text = read_file(std::string(AMBRELIS_TESTDATA_DIR) + "/active.tle");
    return text;
}

const std::vector<Star>& all_stars() {
    static const std::vector<Star> stars = [] {
        auto parsed = kiosk::parse_star_catalog(catalogue_text());
        if (const auto* error = std::get_if<kiosk::StarCatalogError>(&parsed)) {
            throw std::runtime_error("star catalogue: " + error->message);
        }
        return std::get<std::vector<Star>>(std::move(parsed));
    }();
    return stars;
}

// The catalogue as the sky loop holds it: ordered by brightness once, at start.
const kiosk::StarsByBrightness& ordered_stars() {
    static const kiosk::StarsByBrightness stars(all_stars());
    return stars;
}

const std::vector<TleEntry>& all_satellites() {
    static const std::vector<TleEntry> entries = [] {
        kiosk::ParsedTles parsed = kiosk::parse_tle_text(active_text());
        if (!parsed.skipped.empty()) {
            throw std::runtime_error("active.tle: skipped " + parsed.skipped.front().name + ": " +
                                     parsed.skipped.front().error);
        }
        return std::move(parsed.entries);
    }();
    return entries;
}

// The default element-set group, as a kiosk configured with the defaults downloads it.
const std::vector<TleEntry>& visual_satellites() {
    static const std::vector<TleEntry> entries =
        kiosk::parse_tle_text(read_file(std::string(AMBRELIS_TESTDATA_DIR) + "/visual.tle")).entries;
    return entries;
}

// 2026-08-23T03:00:00Z: 23:00 in Atlanta, about a day after the epochs of most sets.
std::chrono::system_clock::time_point fixed_instant() {
    using namespace std::chrono;
    return sys_days{year{2026} / August / 23} + hours{3};
}

const core::Observer& atlanta() {
    static const core::Observer observer = core::Observer::atlanta();
    return observer;
}

void set_star_rate(benchmark::State& state) {
    // Reported as time per star: seconds per iteration divided by the number of stars.
    state.counters["per_star"] =
        benchmark::Counter(static_cast<double>(all_stars().size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- catalogue loading -------------------------------------------------------------------------

void BM_ParseStarCatalog_Full(benchmark::State& state) {
    const std::string& text = catalogue_text();
    std::size_t count = 0;
    for (auto _ : state) {
        auto parsed = kiosk::parse_star_catalog(text);
        count = std::get<std::vector<Star>>(parsed).size();
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["stars"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What the server does at start: the file chosen by AMBRELIS_STAR_CATALOG, read and parsed.
void BM_LoadStars_Full(benchmark::State& state) {
    ::setenv(kiosk::kStarCatalogEnvVar, AMBRELIS_STAR_CATALOGUE, 1);
    for (auto _ : state) {
        auto stars = kiosk::load_stars(std::nullopt);
        if (stars.empty()) state.SkipWithError("load_stars returned no stars");
        benchmark::DoNotOptimize(stars);
    }
}

// Ordering the catalogue by brightness, once at start after load_stars.
void BM_OrderStars_Full(benchmark::State& state) {
    for (auto _ : state) {
        kiosk::StarsByBrightness ordered(all_stars());
        benchmark::DoNotOptimize(ordered);
    }
}

void BM_ParseTleText_Active(benchmark::State& state) {
    const std::string& text = active_text();
    std::size_t count = 0;
    for (auto _ : state) {
        auto parsed = kiosk::parse_tle_text(text);
        count = parsed.entries.size();
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["sets"] = static_cast<double>(count);
}

// --- the snapshot ------------------------------------------------------------------------------

void run_compute_sky(benchmark::State& state, const kiosk::StarsByBrightness& stars,
                     std::span<const TleEntry> satellites, std::size_t max_stars = kMaxStars) {
    std::size_t listed_stars = 0;
    std::size_t listed_satellites = 0;
    for (auto _ : state) {
        auto sky = kiosk::compute_sky(atlanta(), stars, satellites, max_stars, &fixed_instant);
        listed_stars = sky->stars.size();
        listed_satellites = sky->satellites.size();
        benchmark::DoNotOptimize(sky);
    }
    state.counters["listed_stars"] = static_cast<double>(listed_stars);
    state.counters["listed_satellites"] = static_cast<double>(listed_satellites);
}

// The whole snapshot the sky loop computes every 3 seconds.
void BM_ComputeSky_Full(benchmark::State& state) { run_compute_sky(state, ordered_stars(), all_satellites()); }

// The snapshot of a kiosk with the defaults: the full star catalogue and the default group.
void BM_ComputeSky_DefaultGroup(benchmark::State& state) {
    run_compute_sky(state, ordered_stars(), visual_satellites());
}

// Every star above the horizon listed (max_stars at the whole catalogue): the star step at its
// dearest, every star placed and the visible half listed in order of brightness.
void BM_ComputeSky_EveryStarListed(benchmark::State& state) {
    run_compute_sky(state, ordered_stars(), {}, all_stars().size());
    set_star_rate(state);
}

// The star step alone (bodies and timestamp included, a few microseconds): stars placed in order
// of brightness until the 40 to list are found above the horizon.
void BM_ComputeSky_StarsOnly(benchmark::State& state) {
    run_compute_sky(state, ordered_stars(), {});
    set_star_rate(state);
}

// The satellite step alone: all 16,069 sets propagated and placed.
void BM_ComputeSky_SatellitesOnly(benchmark::State& state) {
    run_compute_sky(state, {}, all_satellites());
    state.counters["per_set"] =
        benchmark::Counter(static_cast<double>(all_satellites().size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The satellite step as it was written before propagate_many, for the ratio with the one above in
// the same run: each set propagated on its own (locate_satellite, which also rotates by the sidereal
// time anew for every set) and both angles taken before the horizon test. Lists the same satellites.
void BM_SatelliteStep_OneByOne(benchmark::State& state) {
    const core::Time t = core::Time::from_epoch(fixed_instant());
    const auto& satellites = all_satellites();
    for (auto _ : state) {
        const core::ObserverFrame frame(atlanta());
        std::vector<kiosk::SatelliteDto> listed;
        for (const TleEntry& entry : satellites) {
            const std::optional<core::Topocentric> located = core::locate_satellite(entry.satellite, frame, t);
            if (!located) continue;
            const core::AltAz position = located->altaz();
            if (position.altitude_deg > 0.0) listed.push_back({entry.name, position.altitude_deg, position.azimuth_deg});
        }
        benchmark::DoNotOptimize(listed);
    }
    state.counters["per_set"] =
        benchmark::Counter(static_cast<double>(satellites.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The yardstick for the star step: the same trigonometry as the core's conversion (hour angle
// reduced with fmod, asin for the altitude, atan2 with tan(dec) for the azimuth, both reduced into
// their ranges), written as a plain loop over two arrays of doubles into two output arrays, with
// nothing else: no catalogue records, no selection, no sort.
struct PlainTrigLoop {
    std::vector<double> ra_deg, dec_deg, altitude_deg, azimuth_deg;
    double lst_deg, sin_lat, cos_lat;

    PlainTrigLoop() {
        const auto& stars = all_stars();
        for (const Star& star : stars) {
            ra_deg.push_back(star.ra_deg);
            dec_deg.push_back(star.dec_deg);
        }
        altitude_deg.resize(stars.size());
        azimuth_deg.resize(stars.size());
        const core::Observer& observer = atlanta();
        lst_deg = core::normalize_deg(core::gmst_deg(core::Time::from_epoch(fixed_instant())) + observer.longitude_deg);
        sin_lat = std::sin(observer.latitude_deg * core::kDegToRad);
        cos_lat = std::cos(observer.latitude_deg * core::kDegToRad);
    }

    void run() {
        constexpr double d2r = core::kDegToRad;
        constexpr double r2d = core::kRadToDeg;
        const std::size_t n = ra_deg.size();
        for (std::size_t i = 0; i < n; ++i) {
            double ha_deg = std::fmod(lst_deg - ra_deg[i], 360.0);
            if (ha_deg < 0) ha_deg += 360.0;
            const double ha = ha_deg * d2r;
            const double dec = dec_deg[i] * d2r;
            const double sin_dec = std::sin(dec), cos_dec = std::cos(dec);
            const double sin_ha = std::sin(ha), cos_ha = std::cos(ha);
            altitude_deg[i] = std::asin(sin_dec * sin_lat + cos_dec * cos_lat * cos_ha) * r2d;
            double az_deg =
                std::fmod(std::atan2(sin_ha, cos_ha * sin_lat - std::tan(dec) * cos_lat) * r2d + 180.0, 360.0);
            if (az_deg < 0) az_deg += 360.0;
            azimuth_deg[i] = az_deg;
        }
        benchmark::DoNotOptimize(altitude_deg.data());
        benchmark::DoNotOptimize(azimuth_deg.data());
        benchmark::ClobberMemory();
    }
};

void BM_PlainTrigLoop(benchmark::State& state) {
    PlainTrigLoop loop;
    for (auto _ : state) loop.run();
    set_star_rate(state);
}

double thread_cpu_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The star step placing every star (max_stars at the whole catalogue) and the plain loop in turn
// within every iteration, each timed on this thread's processor clock, so that both see the same
// load on a shared machine. Reports ns per star of each (mean and best iteration) and their ratios.
void BM_StarStepBesideLoop(benchmark::State& state) {
    PlainTrigLoop loop;
    const auto& stars = all_stars();
    double step_total = 0, loop_total = 0;
    double step_best = 1e300, loop_best = 1e300;
    for (auto _ : state) {
        const double t0 = thread_cpu_ns();
        auto sky = kiosk::compute_sky(atlanta(), ordered_stars(), {}, stars.size(), &fixed_instant);
        benchmark::DoNotOptimize(sky);
        const double t1 = thread_cpu_ns();
        loop.run();
        const double t2 = thread_cpu_ns();
        step_total += t1 - t0;
        loop_total += t2 - t1;
        step_best = std::min(step_best, t1 - t0);
        loop_best = std::min(loop_best, t2 - t1);
    }
    const double n = static_cast<double>(stars.size());
    const double iterations = static_cast<double>(state.iterations());
    state.counters["step_ns_per_star"] = step_total / iterations / n;
    state.counters["loop_ns_per_star"] = loop_total / iterations / n;
    state.counters["ratio"] = step_total / loop_total;
    state.counters["best_step_ns"] = step_best / n;
    state.counters["best_loop_ns"] = loop_best / n;
    state.counters["best_ratio"] = step_best / loop_best;
}

// The core's per-star conversion over the catalogue records, writing every result: the plain loop
// above with the records and the function call of the production code, without selection or sort.
void BM_FrameAltazLoop(benchmark::State& state) {
    const auto& stars = all_stars();
    std::vector<core::AltAz> positions(stars.size());
    const core::LocalSiderealFrame frame(atlanta(), core::Time::from_epoch(fixed_instant()));
    for (auto _ : state) {
        for (std::size_t i = 0; i < stars.size(); ++i) positions[i] = frame.altaz(stars[i].ra_deg, stars[i].dec_deg);
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
    set_star_rate(state);
}

// --- apparent positions ------------------------------------------------------------------------

// The star step in both modes over one minute of the sky loop: 20 snapshots 3 s apart, first
// apparent (the first of the minute computes the astrometry context and each star's CIRS direction,
// the other 19 only the Earth rotation and refraction), then geometric at the same instants, each
// timed on this thread's processor clock. Every iteration moves to the next minute, so the slow part
// is paid once per iteration as in the server. Stars only (no satellites); the seven bodies are
// included in both (a fresh ERFA context per apparent snapshot, about 0.1 ms). Argument: max_stars
// (0: every star, the per-star cost; 40: the default snapshot).
void BM_StarStepApparentBesideGeometric(benchmark::State& state) {
    const std::size_t max_stars = state.range(0) == 0 ? all_stars().size() : static_cast<std::size_t>(state.range(0));
    kiosk::ApparentSky apparent(atlanta(), {});
    constexpr int kSnapshotsPerMinute = 20;
    static std::chrono::system_clock::time_point instant;
    std::int64_t minute = 0;
    double apparent_total = 0, geometric_total = 0;
    for (auto _ : state) {
        for (int mode = 0; mode < 2; ++mode) {
            const double t0 = thread_cpu_ns();
            for (int k = 0; k < kSnapshotsPerMinute; ++k) {
                instant = fixed_instant() + std::chrono::minutes(minute) + std::chrono::seconds(3 * k);
                auto sky = mode == 0 ? kiosk::compute_apparent_sky(apparent, atlanta(), ordered_stars(), {}, max_stars,
                                                                   [] { return instant; })
                                     : kiosk::compute_sky(atlanta(), ordered_stars(), {}, max_stars, [] { return instant; });
                benchmark::DoNotOptimize(sky);
            }
            (mode == 0 ? apparent_total : geometric_total) += thread_cpu_ns() - t0;
        }
        ++minute;
    }
    const double snapshots = static_cast<double>(state.iterations()) * kSnapshotsPerMinute;
    state.counters["apparent_us_per_snapshot"] = apparent_total / snapshots / 1e3;
    state.counters["geometric_us_per_snapshot"] = geometric_total / snapshots / 1e3;
    state.counters["ratio"] = apparent_total / geometric_total;
    if (state.range(0) == 0) {
        const double n = static_cast<double>(all_stars().size());
        state.counters["apparent_ns_per_star"] = apparent_total / snapshots / n;
        state.counters["geometric_ns_per_star"] = geometric_total / snapshots / n;
    }
}

// --- publication -------------------------------------------------------------------------------

// Rendering both JSON forms of one full snapshot, once per publication.
void BM_PublishSky_Full(benchmark::State& state) {
    const auto sky = *kiosk::compute_sky(atlanta(), ordered_stars(), all_satellites(), kMaxStars, &fixed_instant);
    std::size_t sorted_bytes = 0;
    std::size_t event_bytes = 0;
    for (auto _ : state) {
        auto published = kiosk::publish_sky(sky);
        sorted_bytes = published->sorted_json.size();
        event_bytes = published->stream_event.size();
        benchmark::DoNotOptimize(published);
    }
    state.counters["sorted_bytes"] = static_cast<double>(sorted_bytes);
    state.counters["event_bytes"] = static_cast<double>(event_bytes);
}

BENCHMARK(BM_ParseStarCatalog_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStars_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderStars_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTleText_Active)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeSky_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeSky_DefaultGroup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeSky_EveryStarListed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeSky_StarsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeSky_SatellitesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SatelliteStep_OneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTrigLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarStepBesideLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FrameAltazLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarStepApparentBesideGeometric)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublishSky_Full)->Unit(benchmark::kMillisecond);

double process_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

int cold_load_stars() {
    ::setenv(kiosk::kStarCatalogEnvVar, AMBRELIS_STAR_CATALOGUE, 1);
    const long faults_before = minor_faults();
    const double cpu_before = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    const auto stars = kiosk::load_stars(std::nullopt);
    const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("cold load_stars: %zu stars in %.1f ms wall, %.1f ms processor, %ld page faults\n", stars.size(),
                wall_ms, process_cpu_ms() - cpu_before, minor_faults() - faults_before);
    return stars.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // load_stars logs one line per call; keep the benchmark's output clean.
    ::setenv(kiosk::log::kLevelEnvVar, "error", 1);
    kiosk::log::init_from_env();
    if (argc == 2 && std::string_view(argv[1]) == "--cold-load-stars") return cold_load_stars();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Parse both catalogues before any timing, so that a bad file stops the run at once.
    std::fprintf(stderr, "stars %zu, element sets %zu\n", all_stars().size(), all_satellites().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
