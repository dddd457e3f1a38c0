/*
 * Turns the query of a passes request into optional values, then into the window and altitude
 * limit to use. Both public readers hand the still-encoded query to one shared loop, which stores
 * values key by key and stops at the first fault. Numbers pass a grammar check before
 * std::from_chars converts them, because that function accepts a different set of spellings.
 * Defaults and limits are applied later by the effective_ functions, so the query itself still
 * tells an absent key from a given one.
 */
#include "api/passes_query.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "http/url.hpp"

namespace ambrelis::kiosk::api {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `lower` must already be lower case, since only `text` is folded. The size check comes first
// because std::equal reads as many characters of `lower` as `text` has.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// The decimal exponent of the first significant digit of a valid number literal (sign removed),
// clamped far beyond the range of a double; only its sign matters to the caller.
long leading_digit_exponent(std::string_view number) {
    const std::size_t exponent_mark = number.find_first_of("eE");
    long exponent = 0;
    if (exponent_mark != std::string_view::npos) {
        std::string_view digits = number.substr(exponent_mark + 1);
        // A valid literal has at least one digit after the mark, so front() is not called on an
        // empty view.
        const bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        // Capping at each step keeps the multiplication from overflowing however many digits
        // follow; the sign is applied afterwards.
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        if (negative) exponent = -exponent;
        number = number.substr(0, exponent_mark);
    }
    const std::size_t point = std::min(number.find('.'), number.size());
    const std::size_t first = number.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;  // all zeros: never out of range
    // In 123 the first digit stands two places above the units, giving 2; in 0.001 the point is at
    // index 1 and the 1 at index 4, giving -3. For 0.001e400 the sum is 397, so the value is too
    // large.
    const long position = first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
    return position + exponent;
}

// Whether `text` is digits with an optional point and at least one digit, then an optional exponent.
bool is_number_literal(std::string_view text) {
    std::size_t i = 0, digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // Rejects an empty text, a lone point and an exponent with nothing before it.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == exponent_start) return false;
    }
    return i == text.size();
}

// Stores a value read for `key`; the first duplicate or unreadable value is the error.
std::optional<QueryError> store(std::optional<double>& field, std::string_view key, std::string_view value) {
    // Tested before the value is parsed, so a second `days` with a bad number is reported as a
    // duplicate.
    if (field) return QueryError{"duplicate field `" + std::string(key) + "`"};
    field = parse_float_literal(value);
    if (!field) return QueryError{"invalid float literal"};
    return std::nullopt;
}

// Stores a "true" or "false" read for `key`; the first duplicate or other value is the error.
std::optional<QueryError> store(std::optional<bool>& field, std::string_view key, std::string_view value) {
    if (field) return QueryError{"duplicate field `" + std::string(key) + "`"};
    if (value != "true" && value != "false") {
        return QueryError{"invalid value for `" + std::string(key) + "`: expected `true` or `false`"};
    }
    field = value == "true";
    return std::nullopt;
}

// Reads "days" and "min_alt", and "visible" when `with_visible`; other keys are ignored.
std::variant<SatellitePassQuery, QueryError> read_satellite_pass_query_keys(std::string_view encoded_query,
                                                                            bool with_visible) {
    SatellitePassQuery query;
    // When `with_visible` is false, "visible" falls through like an unknown key, so even a
    // repeated or malformed value is no error.
    for (const auto& [key, value] : http::decode_query(encoded_query)) {
        std::optional<QueryError> error;
        if (key == "days") {
            error = store(query.passes.days, key, value);
        } else if (key == "min_alt") {
            error = store(query.passes.min_alt, key, value);
        } else if (with_visible && key == "visible") {
            error = store(query.visible, key, value);
        }
        if (error) return *std::move(error);
    }
    return query;
}

}  // namespace

std::optional<double> parse_float_literal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
        return negative ? -kInfinity : kInfinity;
    }
    if (equals_ignoring_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (!is_number_literal(text)) return std::nullopt;

    double value = 0.0;
    // The sign is already gone, as from_chars takes no leading plus, and the literal check has
    // kept out forms it would accept, such as nan(x).
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves `value` unchanged and does not say which end of the range was passed,
        // so the exponent decides: 1e400 gives 400 and infinity, 1e-400 gives -400 and zero.
        value = leading_digit_exponent(text) > 0 ? kInfinity : 0.0;
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::variant<PassQuery, QueryError> read_pass_query(std::string_view encoded_query) {
    auto query = read_satellite_pass_query_keys(encoded_query, false);
    if (auto* error = std::get_if<QueryError>(&query)) return *std::move(error);
    return std::get<SatellitePassQuery>(std::move(query)).passes;
}

std::variant<SatellitePassQuery, QueryError> read_satellite_pass_query(std::string_view encoded_query) {
    return read_satellite_pass_query_keys(encoded_query, true);
}

double effective_days(std::optional<double> days) {
    double value = days.value_or(14.0);
    if (value < 1.0) value = 1.0;
    if (value > 30.0) value = 30.0;
    return value;
}

double effective_min_peak_alt_deg(std::optional<double> min_alt) {
    const double value = min_alt.value_or(10.0);
    // Written as a test for greater than zero so that NaN, for which the comparison is false,
    // takes the zero branch, as -5 does.
    return value > 0.0 ? value : 0.0;
}

}  // namespace ambrelis::kiosk::api
