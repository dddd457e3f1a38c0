// One OMM record into an element set: the fields' text read by the rules of omm_record.hpp.

#include "ambrelis/sgp4/omm_record.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace ambrelis::sgp4 {
namespace {

using Field = std::optional<std::string_view> OmmRecord::*;

// The members in the order of OmmKey.
constexpr std::array<Field, omm_key_count> fields_by_key = {
    &OmmRecord::object_name,     &OmmRecord::object_id,           &OmmRecord::epoch,
    &OmmRecord::mean_motion,     &OmmRecord::eccentricity,        &OmmRecord::inclination,
    &OmmRecord::ra_of_asc_node,  &OmmRecord::arg_of_pericenter,   &OmmRecord::mean_anomaly,
    &OmmRecord::ephemeris_type,  &OmmRecord::classification_type, &OmmRecord::norad_cat_id,
    &OmmRecord::element_set_no,  &OmmRecord::rev_at_epoch,        &OmmRecord::bstar,
    &OmmRecord::mean_motion_dot, &OmmRecord::mean_motion_ddot};

constexpr std::int64_t microseconds_per_day = 86'400'000'000;
// The years a two-line set can write (its two-digit year pivots at 57). Every set then has the
// same range of epochs whichever form it came in, well inside what a nanosecond clock holds.
constexpr int first_epoch_year = 1957;
constexpr int last_epoch_year = 2056;
// Longest piece of a refused field's text quoted in a message: the text comes from outside.
constexpr std::size_t quoted_text_limit = 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out.append(text.substr(0, quoted_text_limit));
    if (text.size() > quoted_text_limit) out += "...";
    return out + "\"";
}

ParseError key_error(OmmKey key, std::string_view what) {
    std::string message(omm_key_names[static_cast<std::size_t>(key)]);
    return ParseError{message.append(": ").append(what)};
}

// The values a number may take: the physically possible ones, within what the two-line form's
// fields can write, so that a set reads to the same bounds whichever form it came in (the
// propagator gives no finite state for a mean motion of 1e95 revolutions a day, for one).
struct Range {
    double low;
    double high;
    bool low_open;
    bool high_open;
    const char* text;

    bool holds(double value) const {
        return (low_open ? value > low : value >= low) && (high_open ? value < high : value <= high);
    }
};

// Collects the first error met; the fields read after it are not looked at.
class RecordReader {
public:
    explicit RecordReader(const OmmRecord& record) : record_(record) {}

    const std::optional<ParseError>& error() const { return error_; }

    // The field's text without surrounding blanks; nullopt when absent or blank, which for a
    // required key is an error.
    std::optional<std::string_view> text(OmmKey key) {
        if (error_) return std::nullopt;
        const auto& field = record_.field(key);
        const std::string_view value = field ? trim_blanks(*field) : std::string_view();
        if (!value.empty()) return value;
        if (omm_key_is_required(key)) fail(key, field ? "is empty" : "is missing");
        return std::nullopt;
    }

    // A finite decimal number; 0 when absent (optional keys) or refused.
    double real(OmmKey key) {
        const auto value = text(key);
        if (!value) return 0.0;
        double number = 0;
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
        if (ec == std::errc::result_out_of_range) {
            fail(key, quoted(*value) + " is out of range");
        } else if (ec != std::errc() || end != value->data() + value->size()) {
            fail(key, quoted(*value) + " is not a number");
        } else if (!std::isfinite(number)) {
            fail(key, quoted(*value) + " is not a finite number");
        }
        return number;
    }

    // A finite decimal number within `range`.
    double real_in(OmmKey key, const Range& range) {
        const double number = real(key);
        if (!error_ && !range.holds(number)) fail(key, std::string("must be in ") + range.text);
        return number;
    }

    // A whole number from `low` to `high`, digits only; `absent` when absent.
    std::int32_t whole(OmmKey key, std::int32_t low, std::int32_t high, std::int32_t absent) {
        const auto value = text(key);
        if (!value) return absent;
        std::int64_t number = 0;
        bool digits_only = value->size() <= 18;
        for (const char c : *value) digits_only = digits_only && is_digit(c);
        if (digits_only) std::from_chars(value->data(), value->data() + value->size(), number);
        if (!digits_only || number < low || number > high) {
            fail(key,
                 quoted(*value) + " is not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
            return absent;
        }
        return static_cast<std::int32_t>(number);
    }

    void fail(OmmKey key, std::string_view what) {
        if (!error_) error_ = key_error(key, what);
    }

private:
    const OmmRecord& record_;
    std::optional<ParseError> error_;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Digits at [first, first + count) as a number; -1 when any is not a digit.
int read_digits(std::string_view text, std::size_t first, std::size_t count) {
    int value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        if (!is_digit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

struct Epoch {
    int year;
    double day_of_year;
};

// "YYYY-MM-DDTHH:MM:SS", then optionally "." and 1 to 6 digits, then optionally "Z".
std::optional<Epoch> read_epoch(std::string_view text) {
    constexpr std::size_t date_time_length = 19;
    if (text.size() < date_time_length || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const int year = read_digits(text, 0, 4);
    const int month = read_digits(text, 5, 2);
    const int day = read_digits(text, 8, 2);
    const int hour = read_digits(text, 11, 2);
    const int minute = read_digits(text, 14, 2);
    const int second = read_digits(text, 17, 2);
    std::string_view rest = text.substr(date_time_length);
    if (!rest.empty() && rest.back() == 'Z') rest.remove_suffix(1);
    int fraction_us = 0;
    if (!rest.empty()) {
        const std::size_t digits = rest.size() - 1;
        if (rest.front() != '.' || digits < 1 || digits > 6) return std::nullopt;
        fraction_us = read_digits(rest, 1, digits);
        for (std::size_t i = digits; i < 6; ++i) fraction_us *= 10;
    }

    constexpr int days_before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || fraction_us < 0) {
        return std::nullopt;
    }
    const int leap_day = month > 2 && is_leap_year(year) ? 1 : 0;
    const int month_length =
        days_before_month[month] - days_before_month[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
    if (day > month_length) return std::nullopt;

    // One division of two exact integers (below 2^53) is correctly rounded: the day of year equals
    // the decimal a two-line set writes for the same instant, read correctly rounded.
    const std::int64_t day_of_year = days_before_month[month - 1] + leap_day + day;
    const std::int64_t microseconds = day_of_year * microseconds_per_day +
                                      ((hour * 60 + minute) * 60 + second) * std::int64_t{1'000'000} + fraction_us;
    return Epoch{year, static_cast<double>(microseconds) / static_cast<double>(microseconds_per_day)};
}

// "1963-047A" -> "63047A": year, launch number and piece of 1 to 3 capital letters.
std::string two_line_designator(std::string_view id) {
    const bool launch_form =
        id.size() >= 9 && id.size() <= 11 && read_digits(id, 0, 4) >= 0 && id[4] == '-' && read_digits(id, 5, 3) >= 0;
    bool piece_letters = launch_form;
    for (std::size_t i = 8; piece_letters && i < id.size(); ++i) piece_letters = id[i] >= 'A' && id[i] <= 'Z';
    if (!piece_letters) return std::string(id);
    return std::string(id.substr(2, 2)).append(id.substr(5, 3)).append(id.substr(8));
}

}  // namespace

std::optional<OmmKey> omm_key_of(std::string_view name) {
    for (std::size_t i = 0; i < omm_key_count; ++i) {
        if (omm_key_names[i] == name) return static_cast<OmmKey>(i);
    }
    return std::nullopt;
}

bool omm_key_is_required(OmmKey key) {
    switch (key) {
        case OmmKey::object_name:
        case OmmKey::object_id:
        case OmmKey::ephemeris_type:
        case OmmKey::classification_type:
        case OmmKey::element_set_no:
        case OmmKey::rev_at_epoch: return false;
        default: return true;
    }
}

std::optional<std::string_view>& OmmRecord::field(OmmKey key) {
    return this->*fields_by_key[static_cast<std::size_t>(key)];
}

const std::optional<std::string_view>& OmmRecord::field(OmmKey key) const {
    return this->*fields_by_key[static_cast<std::size_t>(key)];
}

std::variant<ElementSet, ParseError> parse_omm_record(const OmmRecord& record) {
    RecordReader read(record);
    ElementSet set;
    set.name = std::string(read.text(OmmKey::object_name).value_or(""));
    set.international_designator = two_line_designator(read.text(OmmKey::object_id).value_or(""));

    if (const auto epoch_text = read.text(OmmKey::epoch)) {
        if (const auto epoch = read_epoch(*epoch_text)) {
            set.epoch_year = epoch->year;
            set.epoch_day_of_year = epoch->day_of_year;
            if (epoch->year < first_epoch_year || epoch->year > last_epoch_year) {
                read.fail(OmmKey::epoch, "year " + std::to_string(epoch->year) + " is outside " +
                                             std::to_string(first_epoch_year) + " to " +
                                             std::to_string(last_epoch_year));
            }
        } else {
            read.fail(OmmKey::epoch, "unknown date form " + quoted(*epoch_text));
        }
    }

    set.mean_motion_rev_per_day = read.real_in(OmmKey::mean_motion, {0.0, 100.0, true, true, "(0, 100) rev/day"});
    set.eccentricity = read.real_in(OmmKey::eccentricity, {0.0, 1.0, false, true, "[0, 1)"});
    set.inclination_deg = read.real_in(OmmKey::inclination, {0.0, 180.0, false, false, "[0, 180] degrees"});
    constexpr Range turn = {-360.0, 360.0, false, false, "[-360, 360] degrees"};
    set.raan_deg = read.real_in(OmmKey::ra_of_asc_node, turn);
    set.arg_perigee_deg = read.real_in(OmmKey::arg_of_pericenter, turn);
    set.mean_anomaly_deg = read.real_in(OmmKey::mean_anomaly, turn);
    set.ephemeris_type = read.whole(OmmKey::ephemeris_type, 0, INT32_MAX, 0);

    if (const auto classification = read.text(OmmKey::classification_type)) {
        if (*classification == "U" || *classification == "C" || *classification == "S") {
            set.classification = classification->front();
        } else {
            read.fail(OmmKey::classification_type, quoted(*classification) + " is not U, C or S");
        }
    }

    set.catalog_number = read.whole(OmmKey::norad_cat_id, 1, 999'999'999, 0);
    set.element_set_number = read.whole(OmmKey::element_set_no, 0, INT32_MAX, 0);
    set.revolution_number = read.whole(OmmKey::rev_at_epoch, 0, INT32_MAX, 0);
    constexpr Range exponent_field = {-1e9, 1e9, true, true, "(-1e9, 1e9)"};
    set.bstar = read.real_in(OmmKey::bstar, exponent_field);
    set.mean_motion_dot = read.real_in(OmmKey::mean_motion_dot, {-1.0, 1.0, true, true, "(-1, 1) rev/day^2"});
    set.mean_motion_ddot = read.real_in(OmmKey::mean_motion_ddot, exponent_field);
    if (read.error()) return *read.error();
    return set;
}

}  // namespace ambrelis::sgp4
