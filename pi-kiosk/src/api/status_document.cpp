/*
 * Renders the status inputs as JSON through nested record tables, one for each object in the
 * document. Small structs such as TleNow and SnapshotAge pair borrowed data with an instant, so
 * that every age is worked out from the same clock reading that is written as now_utc. Values that
 * may be missing are written as null, not left out, which keeps the set of keys fixed.
 */
#include "api/status_document.hpp"

#include "ambrelis/core/time.hpp"
#include "api/utc_text.hpp"
#include "json/observer_json.hpp"
#include "json/optional_value.hpp"
#include "json/record_writer.hpp"

namespace ambrelis::kiosk::api {
namespace {

using Seconds = std::chrono::duration<double>;
using TimePoint = std::chrono::system_clock::time_point;

// Writes the instant as whole-second UTC text, or null when there is none.
void write_optional_instant(JsonWriter& json, const std::optional<SystemTime>& instant) {
    write_or_null(json, instant, [&](SystemTime at) { json.string(utc_seconds_text(at)); });
}

void write_optional_text(JsonWriter& json, const std::optional<std::string>& text) {
    write_or_null(json, text, [&](const std::string& value) { json.string(value); });
}

// How old the element sets are: now minus each epoch, in days.
struct EpochAges {
    // Borrowed, as in the other pairing structs here: each is built for a single write call and
    // must not outlive the report it refers to.
    const EpochSpread& epochs;
    // The current instant as a Julian date in UTC, in days like the epochs, so a plain subtraction
    // gives the age: 2460010.5 - 2460008.0 = 2.5 days.
    double now_jd;
};

// The newest epoch gives the smallest age. An epoch later than now gives a negative one, which is
// written as it is.
constexpr auto kEpochAgesRecord = json_record<EpochAges>({
    {"newest", [](JsonWriter& json, const EpochAges& e, KeyOrder) { json.number(e.now_jd - e.epochs.newest_jd); }},
    {"median", [](JsonWriter& json, const EpochAges& e, KeyOrder) { json.number(e.now_jd - e.epochs.median_jd); }},
    {"oldest", [](JsonWriter& json, const EpochAges& e, KeyOrder) { json.number(e.now_jd - e.epochs.oldest_jd); }},
});

using T = TleSourceReport;

constexpr auto kDownloadsRecord = json_record<T>({
    {"ok", [](JsonWriter& json, const T& t, KeyOrder) { json.unsigned_integer(t.downloads_ok); }},
    {"not_modified", [](JsonWriter& json, const T& t, KeyOrder) { json.unsigned_integer(t.downloads_not_modified); }},
    {"failed", [](JsonWriter& json, const T& t, KeyOrder) { json.unsigned_integer(t.downloads_failed); }},
});

// Where the downloads stand, in one word: "waiting" (no attempt yet), "ok" (the last attempt got a
// usable answer), "failing" (it got none), "refused" (the source said no) or "stopped" (it said no
// too often: no further attempt until a restart).
std::string_view download_state(const TleSourceReport& tle) {
    // The order of the tests decides the word. A stop outranks everything, even a last attempt
    // that went well, and the optional must be known to hold a value before it is read. A refusal
    // counts only when the last attempt failed.
    if (tle.stopped) return "stopped";
    if (!tle.last_attempt_ok) return "waiting";
    if (*tle.last_attempt_ok) return "ok";
    return tle.last_attempt_refused ? "refused" : "failing";
}

// The element sets' report as seen at one instant.
struct TleNow {
    const TleSourceReport& tle;
    TimePoint now;
};

using N = TleNow;

constexpr auto kTleRecord = json_record<N>({
    {"count", [](JsonWriter& json, const N& n, KeyOrder) { json.unsigned_integer(n.tle.count); }},
    {"source", [](JsonWriter& json, const N& n, KeyOrder) { json.string(n.tle.source); }},
    {"last_attempt_utc", [](JsonWriter& json, const N& n, KeyOrder) { write_optional_instant(json, n.tle.last_attempt); }},
    {"last_attempt_ok",
     [](JsonWriter& json, const N& n, KeyOrder) {
         // Three outcomes stay apart: null before the first attempt, then true or false.
         write_or_null(json, n.tle.last_attempt_ok, [&](bool ok) { json.boolean(ok); });
     }},
    {"last_error", [](JsonWriter& json, const N& n, KeyOrder) { write_optional_text(json, n.tle.last_error); }},
    {"failing_since_utc",
     [](JsonWriter& json, const N& n, KeyOrder) { write_optional_instant(json, n.tle.failing_since); }},
    {"last_success_utc", [](JsonWriter& json, const N& n, KeyOrder) { write_optional_instant(json, n.tle.last_success); }},
    {"next_attempt_utc", [](JsonWriter& json, const N& n, KeyOrder) { write_optional_instant(json, n.tle.next_attempt); }},
    {"epoch_age_days",
     [](JsonWriter& json, const N& n, KeyOrder o) {
         // Without epochs the whole object is null, not an object of three nulls. The Julian date
         // is computed here, only when there is an age to write.
         write_or_null(json, n.tle.epochs, [&](const EpochSpread& epochs) {
             kEpochAgesRecord.write(json, {epochs, core::Time::from_epoch(n.now).jd_utc}, o);
         });
     }},
    {"downloads", [](JsonWriter& json, const N& n, KeyOrder o) { kDownloadsRecord.write(json, n.tle, o); }},
    {"format",
     [](JsonWriter& json, const N& n, KeyOrder) {
         // The format describes the text held, so without a text it is null; writing the field's
         // value then would name a format for nothing.
         if (n.tle.text) {
             json.string(format_name(n.tle.format));
         } else {
             json.null();
         }
     }},
    {"refusals_in_a_row", [](JsonWriter& json, const N& n, KeyOrder) { json.unsigned_integer(n.tle.refusals_in_a_row); }},
    {"state", [](JsonWriter& json, const N& n, KeyOrder) { json.string(download_state(n.tle)); }},
});

// The snapshot's time and its age at one instant.
struct SnapshotAge {
    const SnapshotTime& snapshot;
    TimePoint now;
};

constexpr auto kSnapshotRecord = json_record<SnapshotAge>({
    {"timestamp_utc", [](JsonWriter& json, const SnapshotAge& a, KeyOrder) { json.string(a.snapshot.timestamp_utc); }},
    {"age_s",
     [](JsonWriter& json, const SnapshotAge& a, KeyOrder) {
         // Converted to seconds as a double, so fractions are kept: 2500 ms gives 2.5. If the
         // clock was set back after the snapshot, the age is negative.
         json.number(std::chrono::duration_cast<Seconds>(a.now - a.snapshot.timestamp).count());
     }},
});

using S = StatusInputs;

constexpr auto kStatusRecord = json_record<S>({
    {"service", [](JsonWriter& json, const S&, KeyOrder) { json.string("ambrelis-pi-kiosk"); }},
    {"version", [](JsonWriter& json, const S& s, KeyOrder) { json.string(s.version); }},
    {"positions", [](JsonWriter& json, const S& s, KeyOrder) { json.string(positions_name(s.positions)); }},
    {"observer", [](JsonWriter& json, const S& s, KeyOrder o) { write_observer(json, s.observer, o); }},
    {"time_zone", [](JsonWriter& json, const S& s, KeyOrder) { write_optional_text(json, s.time_zone); }},
    {"now_utc", [](JsonWriter& json, const S& s, KeyOrder) { json.string(utc_seconds_text(s.now)); }},
    {"snapshot",
     [](JsonWriter& json, const S& s, KeyOrder o) {
         // Uses the document's own instant, so age_s agrees with now_utc apart from the fraction
         // of a second that the text leaves out.
         write_or_null(json, s.snapshot,
                       [&](const SnapshotTime& snapshot) { kSnapshotRecord.write(json, {snapshot, s.now}, o); });
     }},
    {"tle", [](JsonWriter& json, const S& s, KeyOrder o) { kTleRecord.write(json, {s.tle, s.now}, o); }},
});

}  // namespace

// Declared order makes the tables above the document's layout: moving a row moves the member in
// the output.
std::string status_document(const StatusInputs& status) { return kStatusRecord.text(status, KeyOrder::declared, 640); }

}  // namespace ambrelis::kiosk::api
