#pragma once
// The JSON document of GET /api/v1/almanac, members in declared order:
// {"date","time_zone","observer":{"latitude_deg","longitude_deg"},
//  "sun":{"rise","transit","set","all_day","civil_twilight":{"begin","end","all_day"},
//         "nautical_twilight":{..},"astronomical_twilight":{..}},
//  "night":{"dark_from","dark_until","all_night"},
//  "moon":{"rise","transit","set","all_day","phase_angle_deg","illuminated_fraction","phase_name","age_days"},
//  "planets":[{"name","rise","transit","set","all_day","magnitude","elongation_deg","visible_tonight",
//              "visible":{"from","until","best":{"time","altitude_deg","azimuth_deg","direction"}}|null},..]}
// Every time is an event, {"utc":"2026-12-18T14:12:05Z","local":"2026-12-18T16:12:05+02:00"}
// rounded to the nearest second, or null. "all_day"/"all_night" are "above"/"below" and
// "dark"/"light", or null.

#include <string>
#include <string_view>

#include "ambrelis/core/almanac.hpp"
#include "ambrelis/core/observer.hpp"
#include "api/almanac_query.hpp"
#include "zone/zone_rules.hpp"

namespace ambrelis::kiosk::api {

// The Moon's phase in words, from the elongation (ecliptic longitude of the Moon minus the Sun's,
// degrees): the four principal phases hold within 6.5 degrees of 0, 90, 180 and 270 (about half a
// day either side at the Moon's mean rate), "new moon", "first quarter", "full moon", "last
// quarter"; between them "waxing crescent", "waxing gibbous", "waning gibbous", "waning crescent".
std::string_view moon_phase_name(double elongation_deg);

std::string almanac_document(AlmanacDate date, const zone::ZoneRules& zone, const core::Observer& observer,
                             const core::Almanac& almanac);

}  // namespace ambrelis::kiosk::api
