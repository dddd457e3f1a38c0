#include "api/status_document.hpp"

#include "ambrelis/core/time.hpp"
#include "api/utc_text.hpp"
#include "json/json_writer.hpp"
#include "json/observer_json.hpp"
#include "json/optional_value.hpp"

namespace ambrelis::kiosk::api {
namespace {

using Seconds = std::chrono::duration<double>;

void write_optional_instant(JsonWriter& json, const std::optional<SystemTime>& instant) {
    write_or_null(json, instant, [&](SystemTime at) { json.string(utc_seconds_text(at)); });
}

void write_optional_text(JsonWriter& json, const std::optional<std::string>& text) {
    write_or_null(json, text, [&](const std::string& value) { json.string(value); });
}

void write_epoch_ages(JsonWriter& json, const std::optional<EpochSpread>& epochs, double now_jd) {
    if (!epochs) {
        json.null();
        return;
    }
    json.begin_object();
    json.key("newest");
    json.number(now_jd - epochs->newest_jd);
    json.key("median");
    json.number(now_jd - epochs->median_jd);
    json.key("oldest");
    json.number(now_jd - epochs->oldest_jd);
    json.end_object();
}

// Where the downloads stand, in one word: "waiting" (no attempt yet), "ok" (the last attempt got a
// usable answer), "failing" (it got none), "refused" (the source said no) or "stopped" (it said no
// too often: no further attempt until a restart).
std::string_view download_state(const TleSourceReport& tle) {
    if (tle.stopped) return "stopped";
    if (!tle.last_attempt_ok) return "waiting";
    if (*tle.last_attempt_ok) return "ok";
    return tle.last_attempt_refused ? "refused" : "failing";
}

void write_tle(JsonWriter& json, const TleSourceReport& tle, std::chrono::system_clock::time_point now) {
    json.begin_object();
    json.key("count");
    json.unsigned_integer(tle.count);
    json.key("source");
    json.string(tle.source);
    json.key("last_attempt_utc");
    write_optional_instant(json, tle.last_attempt);
    json.key("last_attempt_ok");
    write_or_null(json, tle.last_attempt_ok, [&](bool ok) { json.boolean(ok); });
    json.key("last_error");
    write_optional_text(json, tle.last_error);
    json.key("failing_since_utc");
    write_optional_instant(json, tle.failing_since);
    json.key("last_success_utc");
    write_optional_instant(json, tle.last_success);
    json.key("next_attempt_utc");
    write_optional_instant(json, tle.next_attempt);
    json.key("epoch_age_days");
    write_epoch_ages(json, tle.epochs, core::Time::from_epoch(now).jd_utc);
    json.key("downloads");
    json.begin_object();
    json.key("ok");
    json.unsigned_integer(tle.downloads_ok);
    json.key("not_modified");
    json.unsigned_integer(tle.downloads_not_modified);
    json.key("failed");
    json.unsigned_integer(tle.downloads_failed);
    json.end_object();
    json.key("format");
    if (tle.text) {
        json.string(format_name(tle.format));
    } else {
        json.null();
    }
    json.key("refusals_in_a_row");
    json.unsigned_integer(tle.refusals_in_a_row);
    json.key("state");
    json.string(download_state(tle));
    json.end_object();
}

}  // namespace

std::string status_document(const StatusInputs& status) {
    std::string body;
    body.reserve(640);
    JsonWriter json(body);
    json.begin_object();
    json.key("service");
    json.string("ambrelis-pi-kiosk");
    json.key("version");
    json.string(status.version);
    json.key("positions");
    json.string(positions_name(status.positions));
    json.key("observer");
    write_observer(json, status.observer);
    json.key("time_zone");
    write_optional_text(json, status.time_zone);
    json.key("now_utc");
    json.string(utc_seconds_text(status.now));
    json.key("snapshot");
    if (status.snapshot) {
        json.begin_object();
        json.key("timestamp_utc");
        json.string(status.snapshot->timestamp_utc);
        json.key("age_s");
        json.number(std::chrono::duration_cast<Seconds>(status.now - status.snapshot->timestamp).count());
        json.end_object();
    } else {
        json.null();
    }
    json.key("tle");
    write_tle(json, status.tle, status.now);
    json.end_object();
    return body;
}

}  // namespace ambrelis::kiosk::api
