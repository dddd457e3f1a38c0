/*
 * Checks the metrics text by reading it back instead of comparing it whole. parse_exposition turns
 * the text into samples and types, or stops at the first fault, and the tests compare those maps
 * with the inputs they filled in. A test with faulty texts shows that the reader does reject them,
 * which gives an empty fault its meaning elsewhere. The naming rules are checked on the parsed
 * types, and number and label formatting also directly on the functions that do it.
 */
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ambrelis/core/time.hpp"
#include "api/metrics_text.hpp"

namespace ambrelis::kiosk::api {
namespace {

// A strict reader of the text exposition format 0.0.4: every line is a HELP, a TYPE or a sample;
// names and label names follow the format's grammar; label values use only the three escapes;
// every sample belongs to a metric whose TYPE came before it (a summary's _sum and _count too); a
// metric's lines are contiguous; no series appears twice; the text ends with a line feed.
// Gives the samples as "name{labels as written}" -> value, or the first fault.
struct Parsed {
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    // Empty when the whole text was read. After a fault the two maps still hold what came before
    // it, so a test must check this first.
    std::string fault;
};

// Metric names may hold a colon, label names may not, so the caller says which grammar applies.
bool is_name_start(char c, bool colon) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
}
bool is_name_char(char c, bool colon) { return is_name_start(c, colon) || (c >= '0' && c <= '9'); }

// Gives the index just past the name, or npos if none starts at i. In "# TYPE a gauge" a name read
// from 7 ends at 8.
std::size_t read_name(std::string_view s, std::size_t i, bool colon) {
    if (i >= s.size() || !is_name_start(s[i], colon)) return std::string_view::npos;
    while (i < s.size() && is_name_char(s[i], colon)) ++i;
    return i;
}

std::optional<double> read_value(std::string_view text) {
    if (text == "NaN") return NAN;
    if (text == "+Inf") return INFINITY;
    if (text == "-Inf") return -INFINITY;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a number followed by other characters, so "12x" is refused by the end
    // check alone. A timestamp after the value is refused the same way.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

Parsed parse_exposition(std::string_view text) {
    Parsed out;
    const auto fail = [&](std::string why, std::string_view line) {
        out.fault = why + ": " + std::string(line);
        return out;
    };
    // The loop below relies on this: with a final line feed, find never gives npos and start moves
    // past each line.
    if (text.empty() || text.back() != '\n') return fail("no final line feed", text);
    std::set<std::string> helped, finished;
    std::string current;  // the metric whose lines come now
    // Finds the metric a sample belongs to among the TYPE lines read so far. A declared name
    // stands for itself. Otherwise ambrelis_pass_prediction_seconds_sum loses its suffix and
    // belongs to ambrelis_pass_prediction_seconds, provided that is a summary. An empty result
    // means no owner.
    const auto family_of = [&](const std::string& name) -> std::string {
        if (out.types.count(name)) return name;
        for (const char* suffix : {"_sum", "_count"}) {
            const std::string_view s(suffix);
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
                const std::string base = name.substr(0, name.size() - s.size());
                // count() comes first because operator[] would insert an empty type for an unknown
                // name.
                if (out.types.count(base) && out.types[base] == "summary") return base;
            }
        }
        return "";
    };
    // Keeps each metric's lines together. Moving on to another metric puts the current one into
    // finished, from where it cannot return: for the lines a, b, a the step to b finishes a, and
    // the third line gives false.
    const auto enter = [&](const std::string& family) {
        if (family == current) return true;
        if (finished.count(family)) return false;
        if (!current.empty()) finished.insert(current);
        current = family;
        return true;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            // Both prefixes are seven characters long, so they differ at index 2 and the name
            // starts at 7 in either.
            const bool is_type = line[2] == 'T';
            const std::size_t name_end = read_name(line, 7, true);
            // The name must be followed by a blank, so "# HELP a" ends here, while "# HELP a "
            // gets as far as the check for an empty text.
            if (name_end == std::string_view::npos || name_end >= line.size() || line[name_end] != ' ') {
                return fail("bad metric name", line);
            }
            const std::string name(line.substr(7, name_end - 7));
            const std::string_view rest = line.substr(name_end + 1);
            if (!enter(name)) return fail("metric lines not contiguous", line);
            if (is_type) {
                static const std::set<std::string_view> kTypes = {"counter", "gauge", "summary", "histogram",
                                                                  "untyped"};
                if (!kTypes.count(rest)) return fail("unknown type", line);
                if (!out.types.emplace(name, std::string(rest)).second) return fail("second TYPE", line);
            } else {
                if (rest.empty()) return fail("empty HELP", line);
                if (!helped.insert(name).second) return fail("second HELP", line);
            }
            continue;
        }
        if (line.empty() || line[0] == '#') return fail("not a HELP, TYPE or sample line", line);
        std::size_t i = read_name(line, 0, true);
        if (i == std::string_view::npos) return fail("bad sample name", line);
        const std::string name(line.substr(0, i));
        if (i < line.size() && line[i] == '{') {
            ++i;
            std::set<std::string> label_names;
            while (i < line.size() && line[i] != '}') {
                const std::size_t label_end = read_name(line, i, false);
                if (label_end == std::string_view::npos) return fail("bad label name", line);
                if (!label_names.insert(std::string(line.substr(i, label_end - i))).second) {
                    return fail("label twice", line);
                }
                i = label_end;
                if (line.substr(i, 2) != "=\"") return fail("label without =\"", line);
                i += 2;
                // Runs to the closing quote. A backslash takes the next character with it, so an
                // escaped quote does not end the value. Braces and commas inside the quotes are
                // passed over as ordinary characters, which lets a route contain them.
                for (;; ++i) {
                    if (i >= line.size()) return fail("unterminated label value", line);
                    if (line[i] == '"') break;
                    if (line[i] == '\\') {
                        ++i;
                        if (i >= line.size() || (line[i] != '\\' && line[i] != '"' && line[i] != 'n')) {
                            return fail("bad escape", line);
                        }
                    }
                }
                ++i;
                if (i < line.size() && line[i] == ',') ++i;
            }
            if (i >= line.size()) return fail("unterminated labels", line);
            ++i;
        }
        // Name and labels exactly as written form the key, so the expected series in the tests
        // must match in label order and escaping.
        const std::string series(line.substr(0, i));
        if (i >= line.size() || line[i] != ' ') return fail("no blank before the value", line);
        const auto value = read_value(line.substr(i + 1));
        if (!value) return fail("bad value", line);
        const std::string family = family_of(name);
        if (family.empty()) return fail("sample without a TYPE before it", line);
        // A summary's samples enter under the base name, which keeps _sum and _count in one group
        // with their TYPE line.
        if (!enter(family)) return fail("metric lines not contiguous", line);
        if (!out.samples.emplace(series, *value).second) return fail("series twice", line);
    }
    return out;
}

TEST(MetricsText, ReaderRejectsFaultyTexts) {
    // Each text is meant to fail for the reason beside it. The loop asks just for some fault and
    // does not compare the message.
    const char* faulty[] = {
        "# TYPE a gauge\na 1",                    // no final line feed
        "a 1\n",                                  // no TYPE
        "# TYPE a gauge\na{x=\"\\t\"} 1\n",       // bad escape
        "# TYPE a gauge\n# TYPE b gauge\na 1\n",  // a's lines not together
        "# TYPE a gauge\na 1\na 2\n",             // series twice
        "# TYPE a gauge\na one\n",                // bad value
        "# TYPE 1a gauge\n",                      // bad name
    };
    for (const char* text : faulty) EXPECT_FALSE(parse_exposition(text).fault.empty()) << text;
}

TEST(MetricsText, EveryMetricParsesWithItsValues) {
    using namespace std::chrono;
    MetricsInputs inputs;
    inputs.now = sys_days(year(2026) / 12 / 16) + hours(6);
    inputs.snapshot_compute_s = 0.0125;
    inputs.snapshot_age_s = 1.5;
    inputs.tle.count = 157;
    const double now_jd = core::Time::from_epoch(inputs.now).jd_utc;
    // Ages come out in seconds: 0.5, 1.25 and 10 days times 86400 give the 43200, 108000 and
    // 864000 expected below.
    inputs.tle.epochs = EpochSpread{now_jd - 0.5, now_jd - 1.25, now_jd - 10.0};
    inputs.tle.downloads_ok = 3;
    inputs.tle.downloads_failed = 2;
    inputs.tle.downloads_not_modified = 6;
    inputs.tle.stopped = true;
    inputs.tle.last_success = sys_seconds(seconds(1'700'000'000));
    inputs.open_stream_clients = 4;
    // The five counts are per status class: index 1 becomes 2xx, index 3 becomes 4xx and index 4
    // becomes 5xx. Zero counts give no series, so the passes route yields three. The odd route
    // needs all three label escapes.
    inputs.requests = {{"/api/v1/status", {0, 7, 0, 0, 0}},
                       {"/api/v1/passes/:name", {0, 2, 0, 5, 1}},
                       {"odd \"route\" \\ with\nline feed", {0, 1, 0, 0, 0}}};
    inputs.predictions = 8;
    inputs.prediction_s_sum = 0.75;

    const std::string text = metrics_text(inputs);
    const Parsed parsed = parse_exposition(text);
    ASSERT_EQ(parsed.fault, "") << text;
    const std::map<std::string, double> expected = {
        {"ambrelis_snapshot_compute_seconds", 0.0125},
        {"ambrelis_snapshot_age_seconds", 1.5},
        {"ambrelis_tle_sets", 157},
        {"ambrelis_tle_epoch_age_seconds{epoch=\"newest\"}", 43'200},
        {"ambrelis_tle_epoch_age_seconds{epoch=\"median\"}", 108'000},
        {"ambrelis_tle_epoch_age_seconds{epoch=\"oldest\"}", 864'000},
        {"ambrelis_tle_downloads_total{outcome=\"ok\"}", 3},
        {"ambrelis_tle_downloads_total{outcome=\"failed\"}", 2},
        {"ambrelis_tle_downloads_total{outcome=\"not_modified\"}", 6},
        {"ambrelis_tle_downloads_stopped", 1},
        {"ambrelis_tle_last_success_timestamp_seconds", 1.7e9},
        {"ambrelis_stream_clients", 4},
        {"ambrelis_http_requests_total{route=\"/api/v1/status\",status_class=\"2xx\"}", 7},
        {"ambrelis_http_requests_total{route=\"/api/v1/passes/:name\",status_class=\"2xx\"}", 2},
        {"ambrelis_http_requests_total{route=\"/api/v1/passes/:name\",status_class=\"4xx\"}", 5},
        {"ambrelis_http_requests_total{route=\"/api/v1/passes/:name\",status_class=\"5xx\"}", 1},
        {"ambrelis_http_requests_total{route=\"odd \\\"route\\\" \\\\ with\\nline feed\",status_class=\"2xx\"}", 1},
        {"ambrelis_pass_prediction_seconds_sum", 0.75},
        {"ambrelis_pass_prediction_seconds_count", 8},
    };
    // With equal sizes and every expected series found below, no unexpected series can be left
    // over.
    ASSERT_EQ(parsed.samples.size(), expected.size()) << text;
    for (const auto& [series, value] : expected) {
        ASSERT_TRUE(parsed.samples.count(series)) << series << "\n" << text;
        // The tolerance is relative above 1 and absolute below. Epoch ages need it: a Julian date
        // near 2.46 million days is a double with steps of about 40 microseconds, so 43200 seconds
        // need not come back exactly.
        EXPECT_NEAR(parsed.samples.at(series), value, 1e-6 * std::max(1.0, std::abs(value))) << series;
    }
    EXPECT_EQ(parsed.types.at("ambrelis_tle_downloads_total"), "counter");
    EXPECT_EQ(parsed.types.at("ambrelis_pass_prediction_seconds"), "summary");
    EXPECT_EQ(parsed.types.at("ambrelis_stream_clients"), "gauge");

    // Before anything is known the metrics are still declared, without samples.
    const Parsed empty = parse_exposition(metrics_text(MetricsInputs{}));
    ASSERT_EQ(empty.fault, "");
    // The same metrics are declared whatever the inputs hold, which is why the naming test can
    // work with empty inputs.
    EXPECT_EQ(empty.types.size(), parsed.types.size());
    EXPECT_FALSE(empty.samples.count("ambrelis_snapshot_age_seconds"));
    EXPECT_EQ(empty.samples.at("ambrelis_tle_sets"), 0.0);
}

// The naming rules a Prometheus linter checks: base units only, _total on counters and on nothing
// else, and _count, _sum and _bucket left to summaries and histograms (a scraper derives series of
// those names from them).
TEST(MetricsText, NamesFollowPrometheusNamingRules) {
    const auto ends_with = [](std::string_view name, std::string_view suffix) {
        // The size is compared first because the unsigned subtraction would wrap for a name
        // shorter than the suffix.
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    static constexpr std::string_view kNonBaseUnits[] = {"_days",         "_hours",  "_minutes",   "_milliseconds",
                                                         "_microseconds", "_ms",     "_kilobytes", "_megabytes",
                                                         "_percent",      "_degrees"};
    const Parsed parsed = parse_exposition(metrics_text(MetricsInputs{}));
    ASSERT_EQ(parsed.fault, "");
    for (const auto& [name, type] : parsed.types) {
        // Comparing the two truths checks both directions: a counter without _total fails, and so
        // does a gauge with it.
        EXPECT_EQ(ends_with(name, "_total"), type == "counter") << name;
        if (type != "summary" && type != "histogram") {
            for (std::string_view reserved : {"_count", "_sum", "_bucket"})
                EXPECT_FALSE(ends_with(name, reserved)) << name;
        }
        for (std::string_view unit : kNonBaseUnits) {
            // The added underscore finds a unit in the middle of a name, as in x_ms_total, without
            // taking x_msg_total for milliseconds. A unit at the end is left to the next check.
            EXPECT_EQ(name.find(std::string(unit) + "_"), std::string::npos) << name;
            EXPECT_FALSE(ends_with(name, unit)) << name;
        }
    }
}

TEST(MetricsText, ValuesAndLabelEscapes) {
    // Finite values take their shortest form, while NaN and infinities use the words of the
    // exposition format, where the JSON numbers have null.
    EXPECT_EQ(metric_value(0.1), "0.1");
    EXPECT_EQ(metric_value(1e21), "1e+21");
    EXPECT_EQ(metric_value(NAN), "NaN");
    EXPECT_EQ(metric_value(-INFINITY), "-Inf");
    EXPECT_EQ(escaped_label_value("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
}

}  // namespace
}  // namespace ambrelis::kiosk::api
