/*
 * Renders the gathered figures as metrics text, one metric family after another into a single
 * string. Each family starts with its help and type lines, followed by the samples that have a
 * value. Floating-point values and whole counts take separate paths, and label values are escaped
 * when a label is built. Nothing here reads a clock or shared state: the result depends on the
 * inputs alone.
 */
#include "api/metrics_text.hpp"

#include <charconv>
#include <cmath>

#include "ambrelis/core/time.hpp"
#include "ambrelis/core/units.hpp"

namespace ambrelis::kiosk::api {
namespace {

// Must be called once per metric name and before its samples, as the format allows only one help
// and one type line for each name.
void family(std::string& out, std::string_view name, std::string_view help, std::string_view type) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// The labels arrive already joined and escaped. With the label epoch="newest" and the value 43200
// the line is the name, then {epoch="newest"}, a space and 43200.
void sample(std::string& out, std::string_view name, std::string_view labels, double value) {
    out.append(name);
    if (!labels.empty()) out.append("{").append(labels).append("}");
    out.append(" ").append(metric_value(value)).append("\n");
}

// Counts are printed as integers and not through the double path, which could not hold every value
// above 2^53 exactly.
void count_sample(std::string& out, std::string_view name, std::string_view labels, std::uint64_t value) {
    out.append(name);
    if (!labels.empty()) out.append("{").append(labels).append("}");
    out.append(" ").append(std::to_string(value)).append("\n");
}

// Escapes the value but not the name, so names must be plain label identifiers.
std::string label(std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + escaped_label_value(value) + "\"";
}

double unix_seconds(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

}  // namespace

std::string metric_value(double value) {
    // NaN and the infinities are handled first because std::to_chars would spell them "nan" and
    // "inf", not as the format does.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[32];
    // The shortest round-trip form of a double takes at most 24 characters, so the buffer suffices
    // and the error code is not consulted. The output does not depend on the locale.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Works byte by byte, so multi-byte UTF-8 characters pass through unchanged. The reservation
// covers the unescaped length; each escaped character adds one byte and may make the string grow.
std::string escaped_label_value(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string metrics_text(const MetricsInputs& m) {
    std::string out;
    out.reserve(2048);
    family(out, "ambrelis_snapshot_compute_seconds", "Time taken to compute the latest sky snapshot.", "gauge");
    // The family is announced even without a snapshot; only the sample is left out, since a zero
    // would read as a real measurement.
    if (m.snapshot_compute_s) sample(out, "ambrelis_snapshot_compute_seconds", "", *m.snapshot_compute_s);
    family(out, "ambrelis_snapshot_age_seconds", "Time since the latest sky snapshot was taken.", "gauge");
    if (m.snapshot_age_s) sample(out, "ambrelis_snapshot_age_seconds", "", *m.snapshot_age_s);

    family(out, "ambrelis_tle_sets", "Element sets held.", "gauge");
    count_sample(out, "ambrelis_tle_sets", "", m.tle.count);
    family(out, "ambrelis_tle_epoch_age_seconds", "Age of the newest, median and oldest element-set epoch.", "gauge");
    if (m.tle.epochs) {
        const double now_jd = core::Time::from_epoch(m.now).jd_utc;
        // Both times are Julian dates in days, so an epoch half a day old gives 0.5 * 86400 =
        // 43200 seconds. An epoch later than now gives a negative age.
        const auto age_s = [now_jd](double epoch_jd) { return (now_jd - epoch_jd) * core::kSecondsPerDay; };
        sample(out, "ambrelis_tle_epoch_age_seconds", label("epoch", "newest"), age_s(m.tle.epochs->newest_jd));
        sample(out, "ambrelis_tle_epoch_age_seconds", label("epoch", "median"), age_s(m.tle.epochs->median_jd));
        sample(out, "ambrelis_tle_epoch_age_seconds", label("epoch", "oldest"), age_s(m.tle.epochs->oldest_jd));
    }
    family(out, "ambrelis_tle_downloads_total", "Element-set download attempts by outcome.", "counter");
    count_sample(out, "ambrelis_tle_downloads_total", label("outcome", "ok"), m.tle.downloads_ok);
    count_sample(out, "ambrelis_tle_downloads_total", label("outcome", "not_modified"), m.tle.downloads_not_modified);
    count_sample(out, "ambrelis_tle_downloads_total", label("outcome", "failed"), m.tle.downloads_failed);
    family(out, "ambrelis_tle_downloads_stopped", "1 when the source refused too often and downloads have stopped.",
           "gauge");
    count_sample(out, "ambrelis_tle_downloads_stopped", "", m.tle.stopped ? 1 : 0);
    family(out, "ambrelis_tle_last_success_timestamp_seconds", "Unix time of the last successful element-set download.",
           "gauge");
    if (m.tle.last_success) {
        sample(out, "ambrelis_tle_last_success_timestamp_seconds", "", unix_seconds(*m.tle.last_success));
    }

    family(out, "ambrelis_stream_clients", "Open sky event streams.", "gauge");
    count_sample(out, "ambrelis_stream_clients", "", m.open_stream_clients);

    family(out, "ambrelis_http_requests_total", "Requests answered by route and status class.", "counter");
    static constexpr std::string_view kClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};
    for (const auto& row : m.requests) {
        // The index also selects the class name, so a row may hold no more than the five classes
        // named above.
        for (std::size_t i = 0; i < row.by_status_class.size(); ++i) {
            // Classes with no requests are skipped, which keeps the output to the route and class
            // pairs that have occurred.
            if (row.by_status_class[i] == 0) continue;
            count_sample(out, "ambrelis_http_requests_total",
                         label("route", row.route) + "," + label("status_class", kClasses[i]), row.by_status_class[i]);
        }
    }

    // A summary without quantiles: the sum divided by the count gives the mean time of a
    // prediction, and the family line names the metric without either suffix.
    family(out, "ambrelis_pass_prediction_seconds", "Time spent predicting passes.", "summary");
    sample(out, "ambrelis_pass_prediction_seconds_sum", "", m.prediction_s_sum);
    count_sample(out, "ambrelis_pass_prediction_seconds_count", "", m.predictions);
    return out;
}

}  // namespace ambrelis::kiosk::api
