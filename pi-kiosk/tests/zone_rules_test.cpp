// Time-zone offsets read from the system's TZif files, against Python's zoneinfo (the same
// database): both changes of a northern and a southern zone, instants past the files' last
// transition (the POSIX rule: New York, and Dublin whose "daylight" time is its winter), a zone
// whose clocks skip midnight, and UTC.
#include "zone/tzif.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace ambrelis::kiosk::zone {
namespace {

ZoneRules zone_named(const std::string& name) {
    auto read = read_zone(name, "/usr/share/zoneinfo");
    if (auto* problem = std::get_if<std::string>(&read)) throw std::runtime_error(*problem);
    return std::get<ZoneRules>(std::move(read));
}

TEST(ZoneRules, OffsetsAroundChangesAgreeWithZoneinfo) {
    struct Case {
        const char* zone;
        std::int64_t utc_s;
        std::int32_t offset_s;
    };
    const Case cases[] = {
        {"Europe/Helsinki", 1774745999, 7200},    {"Europe/Helsinki", 1774746000, 10800},  // 2026-03-29 01:00Z
        {"Europe/Helsinki", 1792889999, 10800},   {"Europe/Helsinki", 1792890000, 7200},   // 2026-10-25 01:00Z
        {"Australia/Sydney", 1775318399, 39600},  {"Australia/Sydney", 1775318400, 36000},
        {"Australia/Sydney", 1791043199, 36000},  {"Australia/Sydney", 1791043200, 39600},
        {"America/New_York", 3792985199, -18000}, {"America/New_York", 3792985200, -14400},  // 2090
        {"America/New_York", 3813544799, -14400}, {"America/New_York", 3813544800, -18000},
        {"Europe/Dublin", 3960316800, 3600},      {"Europe/Dublin", 3944678400, 0},  // 2095, summer and winter
        {"America/Santiago", 1788667199, -14400}, {"America/Santiago", 1788667200, -10800},
        {"Asia/Kolkata", -631152000, 19800},      {"UTC", 1780272000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zone_named(c.zone).utc_offset_s(c.utc_s), c.offset_s) << c.zone << " at " << c.utc_s;
    }
    EXPECT_EQ(ZoneRules::utc().utc_offset_s(1780272000), 0);
}

// Local wall times (seconds since 1970-01-01T00:00 local) back to instants.
TEST(ZoneRules, LocalTimesInGapsAndOverlaps) {
    struct Case {
        const char* zone;
        std::int64_t local_s;
        std::int64_t utc_s;
        const char* what;
    };
    const Case cases[] = {
        {"Australia/Sydney", 1797552000, 1797512400, "2026-12-18T00:00, an ordinary midnight"},
        {"America/Santiago", 1788652800, 1788667200, "2026-09-06T00:00 never occurs: the change at 04:00Z"},
        {"America/Santiago", 1775345400, 1775356200, "2026-04-04T23:30 occurs twice: the first, at -03"},
        {"Europe/Helsinki", 1792891800, 1792881000, "2026-10-25T03:30 occurs twice: the first, at +03"},
    };
    for (const Case& c : cases) EXPECT_EQ(zone_named(c.zone).utc_of_local(c.local_s), c.utc_s) << c.what;
}

TEST(ZoneRules, FilesThatAreNoTimeZoneAreRefused) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_tzif("x", "not a zone")));
    auto whole = read_zone("Europe/Helsinki", "/usr/share/zoneinfo");
    ASSERT_TRUE(std::holds_alternative<ZoneRules>(whole));
    // The version 1 block alone: the 64-bit data is missing.
    std::string bytes;
    {
        std::ifstream in("/usr/share/zoneinfo/Europe/Helsinki", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_tzif("cut", std::string_view(bytes).substr(0, 60))));
    EXPECT_TRUE(std::holds_alternative<std::string>(read_zone("Europe/Atlantis", "/usr/share/zoneinfo")));
}

}  // namespace
}  // namespace ambrelis::kiosk::zone
