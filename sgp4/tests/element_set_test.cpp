// The two-line element-set parser: what it reads, what it refuses and how it says so.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ambrelis/sgp4/element_set.hpp"

namespace ambrelis::sgp4 {
namespace {

using namespace std::chrono;

// A verification set with correct checksums.
const std::string kLine1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string kLine2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

// Replaces columns first..first+text.size()-1 (1-based) and recomputes the checksum digit, so that
// a test exercises exactly one check.
std::string with_columns(std::string line, int first, const std::string& text) {
    // As many characters are removed as are written, so the line keeps its length of 69. The text
    // has to end by column 68, since column 69 is overwritten with the checksum below.
    line.replace(static_cast<std::size_t>(first - 1), text.size(), text);
    int sum = 0;
    // Digits count their value, a minus sign counts 1 and everything else counts 0; the checksum
    // is the last digit of the sum. For kLine1 the sum is 133, hence its final 3.
    for (std::size_t i = 0; i < 68; ++i) {
        if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
        if (line[i] == '-') sum += 1;
    }
    line[68] = static_cast<char>('0' + sum % 10);
    return line;
}

// Parses a pair that is expected to be good. A refusal is recorded as a failure with the parser's
// message and a default ElementSet is returned, so the caller carries on and its own comparisons
// may fail as well.
ElementSet parse_ok(const std::string& line1, const std::string& line2) {
    const auto result = parse_element_set("TEST SAT", line1, line2);
    if (const auto* error = std::get_if<ParseError>(&result)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<ElementSet>(result);
}

TEST(ElementSetParser, ReadsEveryField) {
    const ElementSet e = parse_ok(kLine1, kLine2);
    EXPECT_EQ(e.name, "TEST SAT");
    EXPECT_EQ(e.catalog_number, 5);
    EXPECT_EQ(e.classification, 'U');
    EXPECT_EQ(e.international_designator, "58002B");
    EXPECT_EQ(e.epoch_year, 2000);
    EXPECT_DOUBLE_EQ(e.epoch_day_of_year, 179.78495062);
    EXPECT_DOUBLE_EQ(e.mean_motion_dot, 0.00000023);
    EXPECT_DOUBLE_EQ(e.mean_motion_ddot, 0.0);
    // The field reads 28098-4: the decimal point before the mantissa is implied and the last two
    // characters are the exponent, giving 0.28098e-4.
    EXPECT_DOUBLE_EQ(e.bstar, 0.28098e-4);
    EXPECT_EQ(e.ephemeris_type, 0);
    EXPECT_EQ(e.element_set_number, 475);
    EXPECT_DOUBLE_EQ(e.inclination_deg, 34.2682);
    EXPECT_DOUBLE_EQ(e.raan_deg, 348.7242);
    // Written as 1859667, again with the leading decimal point implied.
    EXPECT_DOUBLE_EQ(e.eccentricity, 0.1859667);
    EXPECT_DOUBLE_EQ(e.arg_perigee_deg, 331.7664);
    EXPECT_DOUBLE_EQ(e.mean_anomaly_deg, 19.3264);
    EXPECT_DOUBLE_EQ(e.mean_motion_rev_per_day, 10.82419157);
    EXPECT_EQ(e.revolution_number, 41366);

    const auto unnamed = parse_element_set(std::nullopt, kLine1, kLine2);
    ASSERT_TRUE(std::holds_alternative<ElementSet>(unnamed));
    EXPECT_EQ(std::get<ElementSet>(unnamed).name, "");
}

TEST(ElementSetParser, AcceptsBlankBookkeepingFieldsAndNegativeRates) {
    // 11801 of the verification sets: blank designator and ephemeris type, element set number "   1".
    const ElementSet e = parse_ok("1 11801U          80230.29629788  .01431103  00000-0  14311-1      13",
                                  "2 11801  46.7916 230.4354 7318036  47.4722  10.4117  2.28537848    13");
    EXPECT_EQ(e.international_designator, "");
    EXPECT_EQ(e.ephemeris_type, 0);
    // Both lines end in 13, which is the number 1 followed by the checksum 3, not thirteen.
    EXPECT_EQ(e.element_set_number, 1);
    EXPECT_EQ(e.revolution_number, 1);
    EXPECT_DOUBLE_EQ(e.bstar, 0.14311e-1);

    // Column 34 holds the sign, blank in kLine1. The minus adds 1 to the checksum, which
    // with_columns brings up to date.
    const ElementSet negative = parse_ok(with_columns(kLine1, 34, "-.00000084"), kLine2);
    EXPECT_DOUBLE_EQ(negative.mean_motion_dot, -0.00000084);
}

// Exactly the double nearest to the decimal written (the compiler's reading of the literal), as
// an OMM record writing the same digits gives; " 51181-4" and " 14311-1" are among the fields that
// a mantissa scaled by a power of ten reads one unit in the last place off.
TEST(ElementSetParser, ReadsImpliedDecimalExponentFieldsCorrectlyRounded) {
    const struct {
        const char* field;
        double value;
    } cases[] = {
        {" 11606-4", 0.11606e-4}, {"-11606-4", -0.11606e-4}, {"+11606-4", 0.11606e-4},  {" 00000+0", 0.0},
        {" 10000-3", 0.1e-3},     {" 12345+1", 1.2345},      {"-99999-9", -0.99999e-9}, {" 51181-4", 0.51181e-4},
        {" 82516-4", 0.82516e-4}, {" 14311-1", 0.14311e-1},  {" 00003-9", 0.00003e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The second derivative (column 45) and the drag term (column 54) share one format, so
        // each text is written into both. EXPECT_EQ is needed because EXPECT_DOUBLE_EQ accepts
        // values up to four units in the last place apart and would let a rounding slip through.
        const ElementSet e = parse_ok(with_columns(with_columns(kLine1, 54, c.field), 45, c.field), kLine2);
        EXPECT_EQ(e.bstar, c.value);
        EXPECT_EQ(e.mean_motion_ddot, c.value);
    }
}

TEST(ElementSetParser, TwoDigitYearsPivotAt57) {
    const struct {
        const char* yy;
        int year;
    } cases[] = {{"57", 1957}, {"99", 1999}, {"00", 2000}, {"56", 2056}};
    // The four cases are the ends of the two ranges: 57 to 99 belong to the 1900s, 00 to 56 to the
    // 2000s. Day 179 of kLine1 exists in every year, so changing the year alone keeps the line
    // valid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yy);
        EXPECT_EQ(parse_ok(with_columns(kLine1, 19, c.yy), kLine2).epoch_year, c.year);
    }
}

TEST(ElementSetParser, ReadsAlpha5CatalogueNumbers) {
    // A = 10, H = 17, J = 18 (I is skipped), Z = 33 (O is skipped).
    const struct {
        const char* field;
        int number;
    } cases[] = {{"A0000", 100000}, {"H9999", 179999}, {"J0001", 180001}, {"Z9999", 339999}};
    // The letter's value counts ten thousands and the four digits are added to it: J0001 is 18 *
    // 10000 + 1 = 180001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(parse_ok(with_columns(kLine1, 3, c.field), with_columns(kLine2, 3, c.field)).catalog_number,
                  c.number);
    }
}

TEST(ElementSetParser, EpochAsUtcDateTime) {
    // Days of the year count from 1, so day 1.0 is midnight at the start of 1 January. Julian
    // dates begin at noon, which is why the whole part at midnight ends in .5 and the fraction is
    // zero.
    const ElementSet new_year = parse_ok(with_columns(kLine1, 19, "00001.00000000"), kLine2);
    EXPECT_EQ(new_year.epoch_utc(), sys_days{2000y / January / 1});
    EXPECT_DOUBLE_EQ(new_year.epoch_jd_whole(), 2451544.5);
    EXPECT_DOUBLE_EQ(new_year.epoch_jd_fraction(), 0.0);

    // Day 179 of 2000 is 27 June; 0.78495062 day = 67819.733568 s.
    const ElementSet fractional = parse_ok(kLine1, kLine2);
    EXPECT_EQ(fractional.epoch_utc(),
              sys_days{2000y / June / 27} + hours{18} + minutes{50} + seconds{19} + microseconds{733568});
    // Day 179 is 178 days after 1 January: 2451544.5 + 178.
    EXPECT_DOUBLE_EQ(fractional.epoch_jd_whole(), 2451722.5);
    EXPECT_NEAR(fractional.epoch_jd_fraction(), 0.78495062, 1e-13);  // the day field holds 179.78495062 to 3e-14

    // Last day of a leap year before the pivot, and an eighth of a day in 1957.
    EXPECT_EQ(parse_ok(with_columns(kLine1, 19, "56366.50000000"), kLine2).epoch_utc(),
              sys_days{2056y / December / 31} + hours{12});
    EXPECT_EQ(parse_ok(with_columns(kLine1, 19, "57001.12500000"), kLine2).epoch_utc(),
              sys_days{1957y / January / 1} + hours{3});
}

TEST(ElementSetParser, IgnoresChecksumsOnlyWhenAskedTo) {
    std::string bad = kLine1;
    // The right digit is 3 and no field is touched, so the checksum alone decides between refusal
    // and acceptance.
    bad[68] = '4';
    EXPECT_TRUE(std::holds_alternative<ParseError>(parse_element_set(std::nullopt, bad, kLine2)));
    EXPECT_TRUE(
        std::holds_alternative<ElementSet>(parse_element_set(std::nullopt, bad, kLine2, ChecksumPolicy::ignore)));
}

TEST(ElementSetParser, RefusesMalformedLinesNamingLineAndField) {
    // These three lines are edited directly, because with_columns would put the right checksum
    // back. The tab replaces a blank, and as both count 0 the checksum of that line still holds.
    std::string bad_checksum = kLine1;
    bad_checksum[68] = '7';
    std::string bad_checksum_char = kLine2;
    bad_checksum_char[68] = 'x';
    std::string tab = kLine1;
    tab[1] = '\t';

    const struct {
        const char* what;
        std::string line1;
        std::string line2;
        const char* expected;  // the message must contain this
    } cases[] = {
        {"short line", kLine1.substr(0, 68), kLine2, "line 1: is 68 characters long, expected 69"},
        {"trailing blank", kLine1, kLine2 + " ", "line 2: is 70 characters long, expected 69"},
        {"tab", tab, kLine2, "line 1: column 2 is a tab"},
        {"wrong line number", kLine1, with_columns(kLine2, 1, "3"), "line 2: first character is '3', expected '2'"},
        {"lines swapped", kLine2, kLine1, "line 1: first character is '2', expected '1'"},
        {"separator", with_columns(kLine1, 33, "0"), kLine2, "line 1: column 33 is '0', expected a blank"},
        {"checksum", bad_checksum, kLine2, "line 1: checksum is 7, expected 3"},
        {"checksum not a digit", kLine1, bad_checksum_char, "line 2: checksum 'x' in column 69 is not a digit"},
        {"catalogue number", with_columns(kLine1, 3, "0O005"), kLine2, "line 1: catalogue number is not a number"},
        {"catalogue mismatch", kLine1, with_columns(kLine2, 3, "00006"),
         "line 2: catalogue number 00006 differs from 00005 on line 1"},
        {"classification", with_columns(kLine1, 8, "X"), kLine2, "line 1: classification 'X' is not U, C or S"},
        {"blank classification", with_columns(kLine1, 8, " "), kLine2, "line 1: classification ' ' is not U, C or S"},
        {"epoch year", with_columns(kLine1, 19, "0A"), kLine2, "line 1: epoch year is not a number"},
        {"epoch day", with_columns(kLine1, 21, "179.7849506x"), kLine2, "line 1: epoch day of year is not a number"},
        {"epoch day zero", with_columns(kLine1, 21, "000.50000000"), kLine2,
         "line 1: epoch day of year 000.50000000 is out of range for 2000"},
        {"epoch day 366 of a common year", with_columns(kLine1, 19, "01366.50000000"), kLine2,
         "line 1: epoch day of year 366.50000000 is out of range for 2001"},
        {"first derivative", with_columns(kLine1, 34, " .0000-023"), kLine2,
         "line 1: first derivative of mean motion is not a number"},
        {"second derivative", with_columns(kLine1, 45, " 00000 0"), kLine2,
         "line 1: second derivative of mean motion is not a number"},
        {"bstar", with_columns(kLine1, 54, " 2809A-4"), kLine2, "line 1: drag term (bstar) is not a number"},
        {"ephemeris type", with_columns(kLine1, 63, "X"), kLine2, "line 1: ephemeris type is not a number"},
        {"element set number", with_columns(kLine1, 65, " 4 5"), kLine2, "line 1: element set number is not a number"},
        {"inclination", kLine1, with_columns(kLine2, 9, " 34.26.2"), "line 2: inclination is not a number"},
        {"node", kLine1, with_columns(kLine2, 18, "348 7242"),
         "line 2: right ascension of the ascending node is not a number"},
        {"eccentricity", kLine1, with_columns(kLine2, 27, ".859667"), "line 2: eccentricity is not a number"},
        {"argument of perigee", kLine1, with_columns(kLine2, 35, "        "),
         "line 2: argument of perigee is not a number"},
        {"mean anomaly", kLine1, with_columns(kLine2, 44, " 19.32e4"), "line 2: mean anomaly is not a number"},
        {"mean motion", kLine1, with_columns(kLine2, 53, "10.8241915-"), "line 2: mean motion is not a number"},
        {"revolution number", kLine1, with_columns(kLine2, 64, "4136+"), "line 2: revolution number is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = parse_element_set("X", c.line1, c.line2);
        // ASSERT ends the whole test at the first pair that is accepted, since std::get on the
        // next line would throw for it.
        ASSERT_TRUE(std::holds_alternative<ParseError>(result));
        // The whole message is compared, so any change to the parser's wording has to be made in
        // the table too.
        EXPECT_EQ(std::get<ParseError>(result).message, c.expected);
    }
}

}  // namespace
}  // namespace ambrelis::sgp4
