// Reading a whole element-set download in each published form, through the server's own readers:
// the active group (16,069 sets) as three-line text and as OMM CSV, and the visual group (157 sets)
// in all three forms, OMM JSON included. Each pass builds the catalogue entries, the propagator
// constants of every set included, as the server does on every download.
//
//   ambrelis_element_set_text_bench [google-benchmark flags]
//
// items_per_second is sets a second; figures and how they were taken in README.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "sky/element_set_text.hpp"
#include "sky/omm_csv.hpp"
#include "sky/omm_json.hpp"
#include "sky/tle_text.hpp"

#include "read_file.hpp"

namespace {

using namespace ambrelis;

const std::string& test_data(const char* file_name) {
    static std::map<std::string, std::string> texts;
    auto [at, added] = texts.try_emplace(file_name);
    if (added) at->second = bench::read_file(std::string(AMBRELIS_TESTDATA_DIR) + "/" + file_name);
    return at->second;
}

using Reader = kiosk::ParsedTles (*)(std::string_view);

void BM_Read(benchmark::State& state, Reader reader, const char* file_name) {
    const std::string& text = test_data(file_name);
    std::size_t sets = 0;
    for (auto _ : state) {
        kiosk::ParsedTles parsed = reader(text);
        if (!parsed.skipped.empty()) {
            state.SkipWithError((std::string(file_name) + ": skipped " + parsed.skipped.front().error).c_str());
            break;
        }
        sets = parsed.entries.size();
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sets));
    state.counters["sets"] = static_cast<double>(sets);
}

// The whole entry point, detection included, on the largest CSV.
void BM_ReadDetected_ActiveCsv(benchmark::State& state) {
    const std::string& text = test_data("active.csv");
    for (auto _ : state) {
        auto parsed = kiosk::parse_element_set_text(text);
        if (parsed.format != kiosk::ElementSetFormat::omm_csv) state.SkipWithError("not read as CSV");
        benchmark::DoNotOptimize(parsed);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Read, active_tle, kiosk::parse_tle_text, "active.tle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, active_csv, kiosk::parse_omm_csv, "active.csv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDetected_ActiveCsv)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, visual_tle, kiosk::parse_tle_text, "visual.tle")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, visual_csv, kiosk::parse_omm_csv, "visual.csv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, visual_json, kiosk::parse_omm_json, "visual.json")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
