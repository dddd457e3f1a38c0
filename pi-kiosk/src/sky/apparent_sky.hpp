#pragma once
// The apparent sky of the snapshot: the bodies, the stars and the satellites as seen from the
// observer's place (core/apparent.hpp), with what changes slowly kept from one snapshot to the next.
//
// The astrometry context (precession-nutation, aberration, the observer's barycentric place) is
// computed once a minute, and with it each star's CIRS direction, when the star is first reached in
// that minute; a snapshot adds only the Earth rotation and refraction per star. Kept by the sky
// loop's one task; not for concurrent use.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ambrelis/core/apparent.hpp"
#include "ambrelis/core/observer.hpp"
#include "sky/sky_state.hpp"
#include "sky/stars_by_brightness.hpp"
#include "sky/tle_entry.hpp"

namespace ambrelis::kiosk {

class ApparentSky {
public:
    ApparentSky(const core::Observer& observer, const core::ApparentSettings& settings);

    // The seven bodies listed above -2 degrees (observed altitude), in body order.
    std::vector<CelestialDto> place_bodies(core::Time t) const;

    // The brightest max_stars above the observed horizon, brightest first, as the geometric
    // snapshot chooses them: stars are placed in order of brightness until max_stars are found.
    std::vector<StarDto> place_stars(const StarsByBrightness& stars, core::Time t, std::size_t max_stars);

    // Every satellite above the observed horizon, catalogue order: propagated from the full-precision
    // epoch, then refracted.
    std::vector<SatelliteDto> place_satellites(std::span<const TleEntry> satellites, core::Time t) const;

private:
    // The context of the minute that holds t; a new minute (or a catalogue of another size) drops
    // the stars' directions.
    const core::Astrometry& minute_context(core::Time t, std::size_t star_count);

    core::Observer observer_;
    core::ApparentSettings settings_;
    std::optional<double> minute_jd_;
    core::Astrometry minute_context_{};
    // The CIRS directions of the first star_directions_.size() stars in order of brightness.
    std::vector<core::CirsDirection> star_directions_;
};

}  // namespace ambrelis::kiosk
