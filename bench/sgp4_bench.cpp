// SGP4 initialisation and propagation, satellite placement and pass prediction, on the saved
// real element sets of tests/data. Run through bench/run-sgp4-bench.sh (figures in README.md).
//
//   ambrelis_sgp4_bench [google-benchmark flags]
//   ambrelis_sgp4_bench --print-iss-passes DAYS   the ISS passes over Atlanta from its epoch, one per line
//   ambrelis_sgp4_bench --print-pass-details FILE LAT_DEG LON_DEG ELEVATION_M START_JD DAYS MIN_ALT_DEG
//       predict_pass_details for every set of a file of tests/data, one tab-separated line a pass
//       (read by bench/peers/visibility_check.py)
//   ambrelis_sgp4_bench --print-iss-illumination START_JD DAYS
//       the ISS every minute: Julian date, shadow (0 sunlit, 1 penumbra, 2 umbra), the Sun's altitude
//       over Atlanta (read by bench/peers/visibility_check.py)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ambrelis/core/astro.hpp"
#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/shadow.hpp"
#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/sat.hpp"
#include "api/utc_text.hpp"

namespace {

using namespace ambrelis;

struct SetLines {
    std::string name, line1, line2;
};

// Three-line sets of a file of tests/data as text.
std::vector<SetLines> read_set_lines(const char* file_name) {
    std::ifstream in(std::string(AMBRELIS_TESTDATA_DIR) + "/" + file_name, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot open ") + file_name);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    std::vector<SetLines> sets;
    for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
        sets.push_back({lines[i], lines[i + 1], lines[i + 2]});
    }
    return sets;
}

const std::vector<SetLines>& active_lines() {
    static const std::vector<SetLines> lines = read_set_lines("active.tle");
    return lines;
}

// active.tle parsed with checksums verified.
const std::vector<sgp4::ElementSet>& active_sets() {
    static const std::vector<sgp4::ElementSet> sets = [] {
        std::vector<sgp4::ElementSet> parsed_sets;
        for (const auto& set : active_lines()) {
            auto parsed = sgp4::parse_element_set(set.name, set.line1, set.line2);
            if (const auto* error = std::get_if<sgp4::ParseError>(&parsed)) {
                throw std::runtime_error(set.name + ": " + error->message);
            }
            parsed_sets.push_back(std::move(std::get<sgp4::ElementSet>(parsed)));
        }
        return parsed_sets;
    }();
    return sets;
}

const sgp4::ElementSet& named(const char* name) {
    for (const auto& set : active_sets()) {
        if (set.name == name) {
            return set;
        }
    }
    throw std::runtime_error(std::string("no set named ") + name);
}

// The sets compared with the peers: a low orbit and a deep-space (12-hour, resonant) one.
const sgp4::ElementSet& leo() { return named("ISS (ZARYA)"); }
const sgp4::ElementSet& deep_space() { return named("NAVSTAR 43 (USA 132)"); }

// Propagation instants: every minute of the day after the epoch, the same list the peers use.
constexpr int kMinutesInTimeList = 1440;

void init(benchmark::State& state, const sgp4::ElementSet& set) {
    const auto wgs84 = sgp4::GravityModel::wgs84();
    for (auto _ : state) {
        auto result = sgp4::Propagator::init(set, wgs84);
        benchmark::DoNotOptimize(result);
    }
}

// path: Propagator::propagate, or propagate_reference (the plain path, for what the shortcuts save).
template <auto path = &sgp4::Propagator::propagate>
void propagate(benchmark::State& state, const sgp4::ElementSet& set) {
    const auto propagator = std::get<sgp4::Propagator>(sgp4::Propagator::init(set, sgp4::GravityModel::wgs84()));
    int minute = 0;
    for (auto _ : state) {
        auto result = (propagator.*path)(static_cast<double>(minute));
        benchmark::DoNotOptimize(result);
        minute = minute + 1 == kMinutesInTimeList ? 0 : minute + 1;
    }
}

void BM_Init_Leo(benchmark::State& state) { init(state, leo()); }
void BM_Init_DeepSpace(benchmark::State& state) { init(state, deep_space()); }
void BM_Propagate_Leo(benchmark::State& state) { propagate(state, leo()); }
void BM_Propagate_DeepSpace(benchmark::State& state) { propagate(state, deep_space()); }
void BM_PropagateReference_Leo(benchmark::State& state) {
    propagate<&sgp4::Propagator::propagate_reference>(state, leo());
}
void BM_PropagateReference_DeepSpace(benchmark::State& state) {
    propagate<&sgp4::Propagator::propagate_reference>(state, deep_space());
}

// A satellite placed with its propagator initialised anew: what a model saves by initialising once.
core::SatResult propagate_satellite_reinit(const sgp4::ElementSet& elements, const core::Observer& observer,
                                           core::Time t) {
    return core::propagate_satellite(core::SatelliteModel(elements), observer, t);
}

void BM_PropagateSatellite_Cached(benchmark::State& state) {
    const core::SatelliteModel model(leo());
    const core::Observer atlanta = core::Observer::atlanta();
    int minute = 0;
    for (auto _ : state) {
        auto result = core::propagate_satellite(model, atlanta, core::Time{model.epoch_jd() + minute / 1440.0});
        benchmark::DoNotOptimize(result);
        minute = minute + 1 == kMinutesInTimeList ? 0 : minute + 1;
    }
}

void BM_PropagateSatellite_Reinit(benchmark::State& state) {
    const sgp4::ElementSet& set = leo();
    const double epoch_jd = core::SatelliteModel(set).epoch_jd();
    const core::Observer atlanta = core::Observer::atlanta();
    int minute = 0;
    for (auto _ : state) {
        auto result = propagate_satellite_reinit(set, atlanta, core::Time{epoch_jd + minute / 1440.0});
        benchmark::DoNotOptimize(result);
        minute = minute + 1 == kMinutesInTimeList ? 0 : minute + 1;
    }
}

// Every set of active.tle initialised and propagated one hour past its epoch, as a catalogue
// refresh followed by a first placement would do.
void BM_ActiveCatalogue_InitAndPropagate(benchmark::State& state) {
    const auto& sets = active_sets();
    const auto wgs84 = sgp4::GravityModel::wgs84();
    std::size_t failures = 0;
    for (auto _ : state) {
        for (const auto& set : sets) {
            const auto initialised = sgp4::Propagator::init(set, wgs84);
            if (const auto* propagator = std::get_if<sgp4::Propagator>(&initialised)) {
                auto result = propagator->propagate(60.0);
                failures += std::holds_alternative<sgp4::Error>(result);
                benchmark::DoNotOptimize(result);
            } else {
                ++failures;
            }
        }
    }
    state.counters["sets"] = static_cast<double>(sets.size());
    state.counters["failures"] = static_cast<double>(failures) / static_cast<double>(state.iterations());
    state.counters["seconds_per_set"] =
        benchmark::Counter(static_cast<double>(sets.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same pass starting from the text, as the catalogue download does (parse, init, propagate).
void BM_ActiveCatalogue_ParseInitAndPropagate(benchmark::State& state) {
    const auto& lines = active_lines();
    const auto wgs84 = sgp4::GravityModel::wgs84();
    for (auto _ : state) {
        for (const auto& set : lines) {
            const auto parsed = sgp4::parse_element_set(set.name, set.line1, set.line2);
            const auto initialised = sgp4::Propagator::init(std::get<sgp4::ElementSet>(parsed), wgs84);
            auto result = std::get<sgp4::Propagator>(initialised).propagate(60.0);
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["seconds_per_set"] =
        benchmark::Counter(static_cast<double>(lines.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every set of active.tle with its propagator ready, propagated one hour past its epoch: the
// propagation alone, one set at a time (propagate) or all together (propagate_many, near-earth sets
// four at a time). sets_per_second is for one core: the benchmark runs on one thread.
const std::vector<sgp4::Propagator>& active_propagators() {
    static const std::vector<sgp4::Propagator> propagators = [] {
        std::vector<sgp4::Propagator> ready;
        for (const auto& set : active_sets()) {
            ready.push_back(std::get<sgp4::Propagator>(sgp4::Propagator::init(set, sgp4::GravityModel::wgs84())));
        }
        return ready;
    }();
    return propagators;
}

void set_catalogue_rate(benchmark::State& state, std::size_t sets) {
    state.counters["sets_per_second"] =
        benchmark::Counter(static_cast<double>(sets), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ActiveCatalogue_Propagate(benchmark::State& state) {
    const auto& propagators = active_propagators();
    std::vector<std::variant<sgp4::StateVector, sgp4::Error>> states(propagators.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < propagators.size(); ++i) states[i] = propagators[i].propagate(60.0);
        benchmark::DoNotOptimize(states.data());
        benchmark::ClobberMemory();
    }
    set_catalogue_rate(state, propagators.size());
}

void BM_ActiveCatalogue_PropagateMany(benchmark::State& state) {
    const auto& propagators = active_propagators();
    std::vector<const sgp4::Propagator*> pointers;
    for (const auto& propagator : propagators) pointers.push_back(&propagator);
    const std::vector<double> minutes(propagators.size(), 60.0);
    std::vector<std::variant<sgp4::StateVector, sgp4::Error>> states(propagators.size());
    for (auto _ : state) {
        sgp4::Propagator::propagate_many(pointers, minutes, states);
        benchmark::DoNotOptimize(states.data());
        benchmark::ClobberMemory();
    }
    set_catalogue_rate(state, propagators.size());
}

void BM_PredictPasses_Iss(benchmark::State& state) {
    const core::SatelliteModel model(leo());
    const core::Observer atlanta = core::Observer::atlanta();
    const double days = static_cast<double>(state.range(0));
    std::size_t passes = 0;
    for (auto _ : state) {
        const auto found = core::predict_passes(model, atlanta, core::Time{model.epoch_jd()}, days, 0.0);
        passes = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["passes"] = static_cast<double>(passes);
}

// The same window with the details: peak to the second, track, shadow and the Sun (ratio to the
// one above in the same run: the target is at most 1.5).
void BM_PredictPassDetails_Iss(benchmark::State& state) {
    const core::SatelliteModel model(leo());
    const core::Observer atlanta = core::Observer::atlanta();
    const double days = static_cast<double>(state.range(0));
    std::size_t passes = 0;
    std::size_t visible = 0;
    for (auto _ : state) {
        const auto found = core::predict_pass_details(model, atlanta, core::Time{model.epoch_jd()}, days, 0.0);
        passes = found.size();
        visible = static_cast<std::size_t>(
            std::count_if(found.begin(), found.end(), [](const auto& p) { return p.visible.has_value(); }));
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["visible"] = static_cast<double>(visible);
}

// The same prediction with the propagator initialised anew at every instant.
void BM_PredictPasses_Iss_Reinit(benchmark::State& state) {
    const sgp4::ElementSet& set = leo();
    const double epoch_jd = core::SatelliteModel(set).epoch_jd();
    const core::Observer atlanta = core::Observer::atlanta();
    const double days = static_cast<double>(state.range(0));
    const core::AltAzAtJd reinit_at = [&set, &atlanta](double jd) -> std::optional<core::AltAz> {
        const core::SatResult result = propagate_satellite_reinit(set, atlanta, core::Time{jd});
        if (const auto* position = std::get_if<core::AltAz>(&result)) {
            return *position;
        }
        return std::nullopt;
    };
    std::size_t passes = 0;
    for (auto _ : state) {
        const auto found = core::predict_passes_with(reinit_at, core::Time{epoch_jd}, days, 0.0);
        passes = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["passes"] = static_cast<double>(passes);
}

BENCHMARK(BM_Init_Leo);
BENCHMARK(BM_Init_DeepSpace);
BENCHMARK(BM_Propagate_Leo);
BENCHMARK(BM_Propagate_DeepSpace);
BENCHMARK(BM_PropagateReference_Leo);
BENCHMARK(BM_PropagateReference_DeepSpace);
BENCHMARK(BM_PropagateSatellite_Cached);
BENCHMARK(BM_PropagateSatellite_Reinit);
BENCHMARK(BM_ActiveCatalogue_InitAndPropagate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveCatalogue_ParseInitAndPropagate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveCatalogue_Propagate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveCatalogue_PropagateMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictPasses_Iss)->Arg(14)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictPassDetails_Iss)->Arg(14)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictPasses_Iss_Reinit)->Arg(14)->Unit(benchmark::kMillisecond);

// One pass per line: rise, peak and set times, peak altitude, duration (for comparing with peers).
int print_iss_passes(double days) {
    const core::SatelliteModel model(leo());
    const auto passes = core::predict_passes(model, core::Observer::atlanta(), core::Time{model.epoch_jd()}, days, 0.0);
    for (const auto& p : passes) {
        std::printf("%s %s %s %.4f %.3f\n", kiosk::api::utc_seconds_text(p.rise_jd_utc).c_str(),
                    kiosk::api::utc_seconds_text(p.peak_jd_utc).c_str(),
                    kiosk::api::utc_seconds_text(p.set_jd_utc).c_str(), p.peak_alt_deg, p.duration_s);
    }
    return 0;
}

// Columns: set number (from 0, in file order), under way (0/1), rise, set and peak Julian dates, peak
// altitude, visible (0/1), visible span start and end (0 when not visible), the Sun's altitude at
// the peak, track points, set name.
int print_pass_details(char** args) {
    const std::vector<SetLines> lines = read_set_lines(args[0]);
    const core::Observer observer{"", std::atof(args[1]), std::atof(args[2]), std::atof(args[3])};
    const core::Time start{std::atof(args[4])};
    const double days = std::atof(args[5]);
    const double min_alt_deg = std::atof(args[6]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto parsed = sgp4::parse_element_set(lines[i].name, lines[i].line1, lines[i].line2);
        if (!std::holds_alternative<sgp4::ElementSet>(parsed)) {
            continue;
        }
        const core::SatelliteModel model(std::move(std::get<sgp4::ElementSet>(parsed)));
        for (const auto& p : core::predict_pass_details(model, observer, start, days, min_alt_deg)) {
            std::printf("%zu\t%d\t%.10f\t%.10f\t%.10f\t%.6f\t%d\t%.10f\t%.10f\t%.6f\t%zu\t%s\n", i, p.under_way ? 1 : 0,
                        p.rise.jd_utc, p.set.jd_utc, p.peak.jd_utc, p.peak.altitude_deg, p.visible ? 1 : 0,
                        p.visible ? p.visible->start_jd_utc : 0.0, p.visible ? p.visible->end_jd_utc : 0.0,
                        p.sun_altitude_at_peak_deg, p.track.size(), lines[i].name.c_str());
        }
    }
    return 0;
}

int print_iss_illumination(double start_jd, double days) {
    const core::SatelliteModel model(leo());
    const core::ObserverFrame frame(core::Observer::atlanta());
    for (int minute = 0; minute <= static_cast<int>(days * core::kMinutesPerDay); ++minute) {
        const core::Time t{start_jd + minute * core::kOneMinuteDays};
        const auto sighting = core::sight_satellite(model, frame, t);
        if (!sighting) {
            continue;
        }
        std::printf("%.10f\t%d\t%.6f\n", t.jd_utc, static_cast<int>(core::satellite_illumination(sighting->teme_km, t)),
                    core::body_altaz(core::Body::Sun, core::Observer::atlanta(), t).altitude_deg);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--print-iss-passes") == 0) {
        return print_iss_passes(std::atof(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--print-iss-illumination") == 0) {
        return print_iss_illumination(std::atof(argv[2]), std::atof(argv[3]));
    }
    if (argc == 9 && std::strcmp(argv[1], "--print-pass-details") == 0) {
        return print_pass_details(argv + 2);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
