/*
 * Builds the functions that a pass prediction calls for a satellite's apparent place at a given
 * Julian date. The sighting function captures the observer's frame and the air, each computed
 * once, and the altitude-azimuth function wraps it and keeps only that part. The satellite is
 * captured by reference, everything else by value.
 */
#include "api/apparent_passes.hpp"

#include "ambrelis/core/apparent.hpp"

namespace ambrelis::kiosk::api {

core::SightingAtJd apparent_sighting_at(const core::SatelliteModel& satellite, const core::Observer& observer,
                                        core::Time start, const Positions& positions,
                                        const core::CancelCheck& cancelled) {
    // Refraction depends on the air alone: one context's constants serve the whole window.
    return [&satellite, frame = core::ObserverFrame(observer),
            air = core::astrometry_at(observer, start, positions.apparent),
            cancelled](double jd_utc) -> std::optional<core::Sighting> {
        // Asked at every instant, before the costly propagation; an empty check means the work
        // cannot be cancelled.
        if (cancelled && cancelled()) return std::nullopt;
        return core::apparent_satellite_sighting(satellite, frame, air, jd_utc);
    };
}

core::AltAzAtJd apparent_altaz_at(const core::SatelliteModel& satellite, const core::Observer& observer, core::Time start,
                                  const Positions& positions, const core::CancelCheck& cancelled) {
    return [sighting_at = apparent_sighting_at(satellite, observer, start, positions, cancelled)](
               double jd_utc) -> std::optional<core::AltAz> {
        const auto sighting = sighting_at(jd_utc);
        if (!sighting) return std::nullopt;
        return sighting->altaz;
    };
}

}  // namespace ambrelis::kiosk::api
