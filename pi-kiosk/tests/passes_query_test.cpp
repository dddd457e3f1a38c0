// The passes endpoint's query: the float literal reader, the key rules and the bounds.
#include "api/passes_query.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace ambrelis::kiosk::api {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A table of texts with the value each must give, followed by the results that equality cannot
// judge: signed zeros and NaN.
TEST(FloatLiteral, ReadsTheUsualDecimalFormsAndNothingElse) {
    struct Case {
        const char* text;
        // An empty optional means that the whole text must be refused; a valid beginning, as in
        // "1.2.3", is not enough.
        std::optional<double> value;
    };
    // Values out of range are results, not errors. "0.000001e400" is 1e394, above the largest
    // double of about 1.8e308, so it reads as infinity although its digits begin with zeros.
    // "1e-400" lies below the smallest subnormal and reads as zero, while "1000e-323" is 1e-320,
    // which a subnormal can still hold.
    const Case cases[] = {
        {"14", 14.0},
        {"0.5", 0.5},
        {"-5", -5.0},
        {"+2.5", 2.5},
        {"1e1", 10.0},
        {"2.5E-3", 0.0025},
        {"1e+2", 100.0},
        {"1.", 1.0},
        {".5", 0.5},
        {"-.5e1", -5.0},
        {"007", 7.0},
        {"0.1", 0.1},  // correctly rounded: the same double as the literal
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"INF", kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"0.000001e400", kInf},
        {"1e-400", 0.0},
        {"1000e-323", 1e-320},  // a subnormal is still read
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"++1", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const std::optional<double> value = parse_float_literal(c.text);
        // Ends the test on a mismatch, so that neither optional is dereferenced while empty.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            // Exact equality, without a tolerance: the reader must give the very double that the
            // compiler makes of the same literal.
            EXPECT_EQ(*value, *c.value);
        }
    }
    // -0.0 == 0.0 holds, so the table could not notice a lost sign. The sign also has to survive
    // when a tiny negative number underflows to zero.
    EXPECT_TRUE(std::signbit(*parse_float_literal("-0")));
    EXPECT_TRUE(std::signbit(*parse_float_literal("-1e-400")));
    // NaN is unequal even to itself, so it cannot stand in the table. Letter case and a leading
    // minus make no difference.
    for (const char* nan : {"NaN", "nan", "-nan", "NAN"}) EXPECT_TRUE(std::isnan(*parse_float_literal(nan))) << nan;
}

TEST(PassQueryReading, TakesDaysAndMinAltExactlyAndIgnoresOtherKeys) {
    struct Case {
        const char* query;
        std::optional<double> days;
        std::optional<double> min_alt;
    };
    // "%61" is "a", so "d%61ys" names the known key, and "%2B1e1" becomes "+1e1", which reads as
    // 10. Empty pairs between, before or after "&" are skipped.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {"days=3&min_alt=20", 3.0, 20.0},
        {"foo=1", std::nullopt, std::nullopt},
        {"Days=3&MIN_ALT=4&days_=5", std::nullopt, std::nullopt},  // letter case counts
        {"d%61ys=2", 2.0, std::nullopt},                           // keys are percent-decoded
        {"days=%2B1e1", 10.0, std::nullopt},                       // so are values ("+" itself is a blank)
        {"foo=1&foo=2&days=1", 1.0, std::nullopt},                 // only known keys count as repeated
        {"&&min_alt=5&", std::nullopt, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto read = read_pass_query(c.query);
        // The message after << is evaluated only when the assertion fails, which is when the
        // variant does hold a QueryError; on success std::get<QueryError> is not reached.
        ASSERT_TRUE(std::holds_alternative<PassQuery>(read)) << std::get<QueryError>(read).message;
        // Comparing optionals keeps an absent key apart from a given zero. The values are as
        // written in the query: defaults and bounds are left to the effective_ functions.
        EXPECT_EQ(std::get<PassQuery>(read).days, c.days);
        EXPECT_EQ(std::get<PassQuery>(read).min_alt, c.min_alt);
    }
}

TEST(PassQueryReading, BadEmptyOrRepeatedValuesFailWithTheFirstProblem) {
    struct Case {
        const char* query;
        const char* message;
    };
    // Pairs are judged from left to right, and a repeated key is refused before its value is read.
    // So "days=1&days=abc" reports the duplicate, but "days=abc&days=1" already fails at its first
    // pair. A bare "days" counts as an empty value.
    const Case cases[] = {
        {"days=abc", "invalid float literal"},
        {"days=", "invalid float literal"},
        {"days", "invalid float literal"},
        {"min_alt=+5", "invalid float literal"},  // "+" decodes to a blank
        {"days=1&days=2", "duplicate field `days`"},
        {"min_alt=1&days=2&min_alt=1", "duplicate field `min_alt`"},
        {"days=1&days=abc", "duplicate field `days`"},
        {"days=abc&days=1", "invalid float literal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto read = read_pass_query(c.query);
        ASSERT_TRUE(std::holds_alternative<QueryError>(read));
        EXPECT_EQ(std::get<QueryError>(read).message, c.message);
    }
}

TEST(PassQueryBounds, DaysBetweenOneAndThirtyAndMinimumAtLeastZero) {
    struct Case {
        std::optional<double> given;
        double days;
        double min_peak_alt_deg;
    };
    // Each given value goes through both functions. An absent one becomes 14 days and 10 degrees;
    // 100 is cut to 30 days but stays 100 degrees, since the minimum altitude has no upper bound.
    const Case cases[] = {
        {std::nullopt, 14.0, 10.0}, {0.5, 1.0, 0.5}, {100.0, 30.0, 100.0}, {kInf, 30.0, kInf}, {-kInf, 1.0, 0.0},
        {-5.0, 1.0, 0.0},           {1.0, 1.0, 1.0}, {30.0, 30.0, 30.0},   {7.25, 7.25, 7.25}, {-0.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? std::to_string(*c.given) : "absent");
        EXPECT_EQ(effective_days(c.given), c.days);
        EXPECT_EQ(effective_min_peak_alt_deg(c.given), c.min_peak_alt_deg);
    }
    // The table's comparison accepts either zero, so the sign is checked here: a negative zero
    // must come out as plain zero.
    EXPECT_FALSE(std::signbit(effective_min_peak_alt_deg(-0.0)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(effective_days(nan)));  // both bounds compare false
    // NaN takes a different way through each function: it passes through the days unchanged, but
    // the minimum altitude falls back to its lower bound.
    EXPECT_EQ(effective_min_peak_alt_deg(nan), 0.0);
}

}  // namespace
}  // namespace ambrelis::kiosk::api
