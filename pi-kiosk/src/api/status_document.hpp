#pragma once
// The JSON document of GET /api/v1/status: what the server is and how fresh its data are.
//
// {"service":"ambrelis-pi-kiosk","version":..,"positions":"geometric"|"apparent","observer":{..},"time_zone":..|null,"now_utc":..,
//  "snapshot":{"timestamp_utc":..,"age_s":..}|null,
//  "tle":{"count":..,"source":..,"last_attempt_utc":..|null,"last_attempt_ok":..|null,"last_error":..|null,
//         "failing_since_utc":..|null,"last_success_utc":..|null,"next_attempt_utc":..|null,
//         "epoch_age_days":{"newest":..,"median":..,"oldest":..}|null}}
// Members in this order; instants as whole UTC seconds.

#include <chrono>
#include <optional>
#include <string>

#include "ambrelis/core/observer.hpp"
#include "sky/positions.hpp"
#include "sky/tle_source_status.hpp"

namespace ambrelis::kiosk::api {

struct SnapshotTime {
    std::string timestamp_utc;  // the snapshot's own text
    std::chrono::system_clock::time_point timestamp;
};

struct StatusInputs {
    std::string version;
    core::Observer observer;
    std::optional<std::string> time_zone;
    std::chrono::system_clock::time_point now;
    std::optional<SnapshotTime> snapshot;  // none before the first one
    TleSourceReport tle;
    PositionsMode positions = PositionsMode::geometric;
};

std::string status_document(const StatusInputs& status);

}  // namespace ambrelis::kiosk::api
