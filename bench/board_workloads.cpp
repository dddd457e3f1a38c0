// The server's periodic and on-request work, one kind at a time, for counting instructions (the board
// budget in README.md): loads its inputs with the server's own parsers, then runs the named workload
// REPEATS times. The instructions of one run are the difference between two counts of the whole
// process with different REPEATS, divided by the difference, so loading and start-up cancel out:
//
//   valgrind --tool=callgrind ambrelis_board_workloads snapshot-active 1   (and 3)
//   qemu-aarch64-static -one-insn-per-tb -d nochain,exec ...               (see bench/count-board-instructions.sh)
//
// Workloads:
//   snapshot-visual   compute_sky with the full star catalogue and the default group (visual.tle),
//                     max_stars 40, then both renderings of publication
//   snapshot-active   the same with every set of active.tle
//   passes-iss-14d    the ISS's passes over Atlanta for 14 days from its epoch, minimum peak 10 degrees
//                     (the passes endpoint's defaults)
//
// Every snapshot is computed for one fixed instant (2026-08-23T03:00Z, a night in Atlanta a day after
// the sets' epochs), so that every run lists the same stars and satellites.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/passes.hpp"
#include "api/published_sky.hpp"
#include "sky/compute_sky.hpp"
#include "sky/star_catalog.hpp"
#include "sky/tle_text.hpp"

#include "read_file.hpp"

namespace {

using namespace ambrelis;

using bench::read_file;

std::vector<kiosk::Star> full_star_catalogue() {
    auto parsed = kiosk::parse_star_catalog(read_file(AMBRELIS_STAR_CATALOGUE));
    if (const auto* error = std::get_if<kiosk::StarCatalogError>(&parsed)) {
        throw std::runtime_error("star catalogue: " + error->message);
    }
    return std::get<std::vector<kiosk::Star>>(std::move(parsed));
}

std::vector<kiosk::TleEntry> element_sets(const char* file_name) {
    kiosk::ParsedTles parsed = kiosk::parse_tle_text(read_file(std::string(AMBRELIS_TESTDATA_DIR) + "/" + file_name));
    if (!parsed.skipped.empty()) throw std::runtime_error(std::string(file_name) + ": a set was skipped");
    return std::move(parsed.entries);
}

std::chrono::system_clock::time_point fixed_instant() {
    using namespace std::chrono;
    return sys_days{year{2026} / August / 23} + hours{3};
}

// Returns a figure of the result, printed at the end so that no run can be left out by the compiler.
[[gnu::noinline]] std::size_t run_snapshot(const kiosk::StarsByBrightness& stars,
                                           const std::vector<kiosk::TleEntry>& satellites) {
    auto sky = kiosk::compute_sky(core::Observer::atlanta(), stars, satellites, 40, &fixed_instant);
    if (!sky) throw std::runtime_error("no snapshot");
    const kiosk::PublishedSkyPtr published = kiosk::publish_sky(std::move(*sky));
    return published->sorted_json.size() + published->stream_event.size();
}

[[gnu::noinline]] std::size_t run_passes(const core::SatelliteModel& iss) {
    return core::predict_passes(iss, core::Observer::atlanta(), core::Time{iss.epoch_jd()}, 14.0, 10.0).size();
}

const core::SatelliteModel& iss_in(const std::vector<kiosk::TleEntry>& entries) {
    for (const auto& entry : entries) {
        if (entry.name == "ISS (ZARYA)") return entry.satellite;
    }
    throw std::runtime_error("no ISS (ZARYA) in the element sets");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s snapshot-visual|snapshot-active|passes-iss-14d REPEATS\n", argv[0]);
        return 2;
    }
    const std::string_view workload = argv[1];
    const int repeats = std::atoi(argv[2]);
    try {
        std::size_t figure = 0;
        if (workload == "snapshot-visual" || workload == "snapshot-active") {
            const auto catalogue = full_star_catalogue();
            const kiosk::StarsByBrightness stars(catalogue);  // once, as the server orders them at start
            const auto satellites = element_sets(workload == "snapshot-visual" ? "visual.tle" : "active.tle");
            for (int i = 0; i < repeats; ++i) figure += run_snapshot(stars, satellites);
        } else if (workload == "passes-iss-14d") {
            const auto satellites = element_sets("visual.tle");
            const core::SatelliteModel& iss = iss_in(satellites);
            for (int i = 0; i < repeats; ++i) figure += run_passes(iss);
        } else {
            std::fprintf(stderr, "unknown workload %s\n", argv[1]);
            return 2;
        }
        std::printf("%s x%d: %zu\n", argv[1], repeats, figure);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
