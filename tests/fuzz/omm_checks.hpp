#pragma once
// What the OMM fuzz targets (CSV, JSON) check of a parsed text, and the sets written back in the
// other form, so that each reader is checked against the other.
//
// Properties: every skipped record says why; every entry is named by its set's name, trimmed of
// white space; its fields are within the bounds the record reader promises and its epoch within
// its year; the propagator either refuses it or gives finite states; the same model as a fresh
// initialisation; and the entries written back (shortest round-trip numbers, the epoch to the
// microsecond) and read by the other reader are the same sets bit for bit.

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>

#include "ambrelis/sgp4/omm_record.hpp"
#include "element_set_checks.hpp"
#include "quoted_text.hpp"
#include "sky/tle_text.hpp"
#include "text/utf8.hpp"

namespace ambrelis::fuzz {

inline void check_bounds(const sgp4::ElementSet& set) {
    FUZZ_CHECK(set.catalog_number >= 1 && set.catalog_number <= 999'999'999);
    FUZZ_CHECK(set.classification == 'U' || set.classification == 'C' || set.classification == 'S');
    FUZZ_CHECK(set.eccentricity >= 0.0 && set.eccentricity < 1.0);
    FUZZ_CHECK(set.mean_motion_rev_per_day > 0.0 && set.mean_motion_rev_per_day < 100.0);
    FUZZ_CHECK(set.inclination_deg >= 0.0 && set.inclination_deg <= 180.0);
    for (double angle : {set.raan_deg, set.arg_perigee_deg, set.mean_anomaly_deg}) {
        FUZZ_CHECK(angle >= -360.0 && angle <= 360.0);
    }
    FUZZ_CHECK(std::abs(set.mean_motion_dot) < 1.0);
    FUZZ_CHECK(std::abs(set.bstar) < 1e9 && std::abs(set.mean_motion_ddot) < 1e9);
    FUZZ_CHECK(set.ephemeris_type >= 0 && set.element_set_number >= 0 && set.revolution_number >= 0);
    for (double field : {set.epoch_day_of_year, set.mean_motion_dot, set.mean_motion_ddot, set.bstar, set.raan_deg,
                         set.arg_perigee_deg, set.mean_anomaly_deg, set.mean_motion_rev_per_day}) {
        FUZZ_CHECK(std::isfinite(field));
    }
    using namespace std::chrono;
    FUZZ_CHECK(set.epoch_year >= 1957 && set.epoch_year <= 2056);
    const sys_days year_start{year{set.epoch_year} / January / 1};
    const sys_days next_year_start{year{set.epoch_year + 1} / January / 1};
    const auto epoch = set.epoch_utc();
    FUZZ_CHECK(epoch >= year_start && epoch < next_year_start);
}

inline void check_entries(const kiosk::ParsedTles& parsed) {
    for (const auto& skipped : parsed.skipped) FUZZ_CHECK(!skipped.error.empty() && !skipped.name.empty());
    for (const auto& entry : parsed.entries) {
        const sgp4::ElementSet& set = entry.satellite.elements();
        // An unnamed record is listed under its catalogue number.
        FUZZ_CHECK(entry.name == (set.name.empty() ? std::to_string(set.catalog_number) : set.name));
        FUZZ_CHECK(kiosk::is_valid_utf8(entry.name));
        FUZZ_CHECK(kiosk::trim_unicode_white_space(entry.name) == entry.name);
        check_bounds(set);
        const auto fresh = sgp4::Propagator::init(set, sgp4::GravityModel::wgs84());
        FUZZ_CHECK(fresh.index() == entry.satellite.initialised().index());
        check_propagation(set, sgp4::GravityModel::wgs84());
    }
}

// The value of every key of a set, as text that reads back to the same value.
struct WrittenSet {
    std::string fields[sgp4::omm_key_count];
};

inline std::string shortest(double value) {
    char digits[32];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

inline std::string epoch_text(const sgp4::ElementSet& set) {
    using namespace std::chrono;
    const auto epoch = floor<microseconds>(set.epoch_utc());
    const auto day = floor<days>(epoch);
    const year_month_day date{day};
    const hh_mm_ss time{epoch - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
    return text;
}

inline WrittenSet written(const sgp4::ElementSet& set) {
    using sgp4::OmmKey;
    WrittenSet w;
    const auto put = [&w](OmmKey key, std::string text) { w.fields[static_cast<std::size_t>(key)] = std::move(text); };
    put(OmmKey::object_name, set.name);
    put(OmmKey::object_id, set.international_designator);
    put(OmmKey::epoch, epoch_text(set));
    put(OmmKey::mean_motion, shortest(set.mean_motion_rev_per_day));
    put(OmmKey::eccentricity, shortest(set.eccentricity));
    put(OmmKey::inclination, shortest(set.inclination_deg));
    put(OmmKey::ra_of_asc_node, shortest(set.raan_deg));
    put(OmmKey::arg_of_pericenter, shortest(set.arg_perigee_deg));
    put(OmmKey::mean_anomaly, shortest(set.mean_anomaly_deg));
    put(OmmKey::ephemeris_type, std::to_string(set.ephemeris_type));
    put(OmmKey::classification_type, std::string(1, set.classification));
    put(OmmKey::norad_cat_id, std::to_string(set.catalog_number));
    put(OmmKey::element_set_no, std::to_string(set.element_set_number));
    put(OmmKey::rev_at_epoch, std::to_string(set.revolution_number));
    put(OmmKey::bstar, shortest(set.bstar));
    put(OmmKey::mean_motion_dot, shortest(set.mean_motion_dot));
    put(OmmKey::mean_motion_ddot, shortest(set.mean_motion_ddot));
    return w;
}

// Every field quoted, as RFC 4180 writes a quote inside one.
inline std::string as_csv(const kiosk::ParsedTles& parsed) {
    std::string out;
    for (std::size_t k = 0; k < sgp4::omm_key_count; ++k) out.append(k ? "," : "").append(sgp4::omm_key_names[k]);
    out += "\r\n";
    for (const auto& entry : parsed.entries) {
        const WrittenSet w = written(entry.satellite.elements());
        for (std::size_t k = 0; k < sgp4::omm_key_count; ++k) {
            out += k ? ",\"" : "\"";
            for (const char c : w.fields[k]) out.append(c == '"' ? 2 : 1, c);
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

// Words as strings, numbers as JSON numbers.
inline std::string as_json(const kiosk::ParsedTles& parsed) {
    using sgp4::OmmKey;
    std::string out = "[";
    for (const auto& entry : parsed.entries) {
        const WrittenSet w = written(entry.satellite.elements());
        out += out.size() > 1 ? ",{" : "{";
        for (std::size_t k = 0; k < sgp4::omm_key_count; ++k) {
            const auto key = static_cast<OmmKey>(k);
            out.append(k ? ",\"" : "\"").append(sgp4::omm_key_names[k]).append("\":");
            if (key == OmmKey::object_name || key == OmmKey::object_id || key == OmmKey::epoch ||
                key == OmmKey::classification_type) {
                append_quoted(out, w.fields[k]);
            } else {
                out += w.fields[k];
            }
        }
        out += "}";
    }
    return out + "]";
}

inline void check_same_entries(const kiosk::ParsedTles& original, const kiosk::ParsedTles& reread) {
    FUZZ_CHECK(reread.skipped.empty());
    FUZZ_CHECK(reread.entries.size() == original.entries.size());
    for (std::size_t i = 0; i < original.entries.size(); ++i) {
        FUZZ_CHECK(reread.entries[i].name == original.entries[i].name);
        FUZZ_CHECK(same_elements(reread.entries[i].satellite.elements(), original.entries[i].satellite.elements()));
    }
}

}  // namespace ambrelis::fuzz
