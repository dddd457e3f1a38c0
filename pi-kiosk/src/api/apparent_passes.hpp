#pragma once
// The satellite's apparent place as the pass predictions take it (core::predict_passes_with,
// core::predict_pass_details_with): propagated from the element set's full-precision epoch, the
// altitude refracted in the configured air. The Sun's altitude that decides whether a pass can be
// seen stays the geometric one of the prediction (core/pass_details.cpp).
//
// Once `cancelled` is true every instant answers "no position", so that a scan of an abandoned
// request runs out at once without propagating; its caller then discards the result.

#include "ambrelis/core/cancel.hpp"
#include "ambrelis/core/observer.hpp"
#include "ambrelis/core/passes.hpp"
#include "ambrelis/core/pass_details.hpp"
#include "ambrelis/core/sat.hpp"
#include "sky/positions.hpp"

namespace ambrelis::kiosk::api {

// `satellite` must outlive the returned function.
core::AltAzAtJd apparent_altaz_at(const core::SatelliteModel& satellite, const core::Observer& observer, core::Time start,
                                  const Positions& positions, const core::CancelCheck& cancelled);

core::SightingAtJd apparent_sighting_at(const core::SatelliteModel& satellite, const core::Observer& observer,
                                        core::Time start, const Positions& positions, const core::CancelCheck& cancelled);

}  // namespace ambrelis::kiosk::api
