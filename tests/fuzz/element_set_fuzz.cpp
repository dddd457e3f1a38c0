// One two-line element set: the input's first three lines are the name and the two data lines.
//
// Properties: every message names its line; a set read with its checksums verified reads the
// same with them ignored; an accepted set has its fields within the format's bounds and its epoch
// within its year; the propagator built from it either refuses it or gives finite positions and
// velocities at the epoch and a day either side.

#include <chrono>
#include <cmath>
#include <variant>

#include "ambrelis/sgp4/element_set.hpp"
#include "element_set_checks.hpp"

using namespace ambrelis;

namespace {

std::string_view next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

void check_bounds(const sgp4::ElementSet& set) {
    FUZZ_CHECK(set.catalog_number >= 0 && set.catalog_number <= 339999);
    FUZZ_CHECK(set.classification == 'U' || set.classification == 'C' || set.classification == 'S');
    FUZZ_CHECK(set.international_designator.size() <= 8);
    FUZZ_CHECK(set.epoch_year >= 1957 && set.epoch_year <= 2056);
    FUZZ_CHECK(set.eccentricity >= 0.0 && set.eccentricity < 1.0);
    FUZZ_CHECK(set.ephemeris_type >= 0 && set.ephemeris_type <= 9);
    FUZZ_CHECK(set.element_set_number >= 0 && set.element_set_number <= 9999);
    FUZZ_CHECK(set.revolution_number >= 0 && set.revolution_number <= 99999);
    for (double field :
         {set.epoch_day_of_year, set.mean_motion_dot, set.mean_motion_ddot, set.bstar, set.inclination_deg,
          set.raan_deg, set.arg_perigee_deg, set.mean_anomaly_deg, set.mean_motion_rev_per_day}) {
        FUZZ_CHECK(std::isfinite(field));
    }

    using namespace std::chrono;
    const sys_days year_start{year{set.epoch_year} / January / 1};
    const sys_days next_year_start{year{set.epoch_year + 1} / January / 1};
    const auto epoch = set.epoch_utc();
    FUZZ_CHECK(epoch >= year_start && epoch <= next_year_start);
    FUZZ_CHECK(set.epoch_jd_fraction() >= 0.0 && set.epoch_jd_fraction() < 1.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);
    const std::string_view name = next_line(text);
    const std::string_view line1 = next_line(text);
    const std::string_view line2 = next_line(text);

    const auto verified = sgp4::parse_element_set(name, line1, line2, sgp4::ChecksumPolicy::verify);
    const auto unverified = sgp4::parse_element_set(name, line1, line2, sgp4::ChecksumPolicy::ignore);
    for (const auto* result : {&verified, &unverified}) {
        if (const auto* error = std::get_if<sgp4::ParseError>(result)) {
            FUZZ_CHECK(error->message.starts_with("line 1: ") || error->message.starts_with("line 2: "));
        }
    }
    if (const auto* set = std::get_if<sgp4::ElementSet>(&verified)) {
        const auto* same = std::get_if<sgp4::ElementSet>(&unverified);
        FUZZ_CHECK(same != nullptr && fuzz::same_elements(*set, *same));
    }
    if (const auto* set = std::get_if<sgp4::ElementSet>(&unverified)) {
        FUZZ_CHECK(set->name == name);
        check_bounds(*set);
        fuzz::check_propagation(*set, sgp4::GravityModel::wgs72());
        fuzz::check_propagation(*set, sgp4::GravityModel::wgs84());
    }
    return 0;
}
