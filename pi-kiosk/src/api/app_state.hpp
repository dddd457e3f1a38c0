#pragma once
// The state handed to every handler. Copying it copies the observer and takes a new reference to
// each shared part, so all copies see the same catalogues and snapshot channel. It holds only the
// channel's receiving end: no handler publishes, and the one sender belongs to the sky loop's
// publish function (api/published_sky.hpp), so the channel closes when that loop ends.

#include <utility>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ambrelis/core/observer.hpp"
#include "api/almanac_cache.hpp"
#include "api/api_metrics.hpp"
#include "api/published_sky.hpp"
#include "sky/positions.hpp"
#include "sky/tle_catalog.hpp"
#include "sky/tle_source_status.hpp"
#include "sync/latest_value.hpp"
#include "zone/zone_rules.hpp"

namespace ambrelis::kiosk {

struct AppState {
    core::Observer observer;
    TleCatalog tles;
    LatestValueReceiver<PublishedSkyPtr> sky_rx;
    std::size_t max_stars;
    // What the element-set loop records; none in tests that do not run it.
    TleSourceStatusPtr tle_status = nullptr;
    // The observer's configured time-zone name.
    std::optional<std::string> time_zone = std::nullopt;
    // The rules of that time zone, read at start; none: UTC.
    std::shared_ptr<const zone::ZoneRules> zone = nullptr;
    // The almanac documents of the last few dates asked for, shared by every copy.
    std::shared_ptr<api::AlmanacCache> almanacs = std::make_shared<api::AlmanacCache>();
    // Counters of the metrics endpoint, shared by every copy.
    std::shared_ptr<api::ApiMetrics> metrics = std::make_shared<api::ApiMetrics>();
    // Geometric (the default) or apparent positions, and the air of the apparent ones.
    Positions positions = {};
};

}  // namespace ambrelis::kiosk
