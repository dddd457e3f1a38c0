// Two-line element set parser: fixed columns, checked field by field.
//
// Column numbers below are 1-based and inclusive, as in the published description of the format.

#include "ambrelis/sgp4/element_set.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string>

namespace ambrelis::sgp4 {
namespace {

constexpr std::size_t line_length = 69;

// Blank separator columns of each line.
constexpr int line1_blanks[] = {2, 9, 18, 33, 44, 53, 62, 64};
constexpr int line2_blanks[] = {2, 8, 17, 26, 34, 43, 52};

class FieldError {
public:
    FieldError(int line, std::string what) : message_("line " + std::to_string(line) + ": " + std::move(what)) {}
    ParseError to_parse_error() const { return ParseError{message_}; }

private:
    std::string message_;
};

std::string_view columns(std::string_view line, int first, int last) {
    return line.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view skip_leading_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// Right-aligned unsigned integer: leading blanks, then at least one digit.
std::optional<std::int32_t> read_integer(std::string_view field) {
    const std::string_view digits = skip_leading_blanks(field);
    if (digits.empty()) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Catalogue number: five digits (leading blanks allowed), or the alpha-5 form in which a leading
// letter (A-Z without I and O) stands for 10-33 ten-thousands.
std::optional<std::int32_t> read_catalog_number(std::string_view field) {
    const char first = field.front();
    if (first >= 'A' && first <= 'Z' && first != 'I' && first != 'O') {
        int tens_of_thousands = first - 'A' + 10;
        if (first > 'I') --tens_of_thousands;
        if (first > 'O') --tens_of_thousands;
        const std::string_view rest = field.substr(1);
        for (const char c : rest) {
            if (!is_digit(c)) return std::nullopt;
        }
        return tens_of_thousands * 10000 + *read_integer(rest);
    }
    return read_integer(field);
}

// Bookkeeping numbers (ephemeris type, element set number, revolution number) that some
// sources leave blank: all blanks reads as 0.
std::optional<std::int32_t> read_integer_or_blank(std::string_view field) {
    if (skip_leading_blanks(field).empty()) return 0;
    return read_integer(field);
}

// Decimal number: leading blanks, optional sign, digits with at most one decimal point (".5" and
// "5." are allowed), nothing after it.
std::optional<double> read_decimal(std::string_view field) {
    std::string_view s = skip_leading_blanks(field);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int digits = 0;
    int points = 0;
    for (const char c : s) {
        if (is_digit(c)) {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return negative ? -value : value;
}

// Digits after an implied leading decimal point: "1859667" is 0.1859667. The quotient of two exact
// doubles is correctly rounded, so this equals reading "0.1859667" as a decimal number.
std::optional<double> read_implied_fraction(std::string_view digits) {
    double scale = 1.0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        scale *= 10.0;
    }
    return *read_integer(digits) / scale;
}

// Implied-decimal exponent field of 8 columns, "SMMMMMSE": sign (blank, + or -), five mantissa
// digits after an implied "0.", exponent sign (+ or -) and one exponent digit.
// " 11606-4" is 0.11606e-4. The field is read as the decimal text "0.MMMMMe-E", correctly rounded:
// scaling the mantissa by a power of ten would round twice, and the same value written as a
// decimal (an OMM record) would then read one unit in the last place apart.
std::optional<double> read_exponent_field(std::string_view field) {
    const char sign = field[0];
    if (sign != ' ' && sign != '+' && sign != '-') return std::nullopt;
    const std::string_view mantissa = field.substr(1, 5);
    const char exponent_sign = field[6];
    for (const char c : mantissa) {
        if (!is_digit(c)) return std::nullopt;
    }
    if ((exponent_sign != '+' && exponent_sign != '-') || !is_digit(field[7])) return std::nullopt;
    char text[] = "0.MMMMMe-E";
    mantissa.copy(text + 2, mantissa.size());
    text[8] = exponent_sign;
    text[9] = field[7];
    double value = 0;
    std::from_chars(text, text + sizeof text - 1, value);
    return sign == '-' ? -value : value;
}

// Modulo-10 sum over columns 1-68: digits count their value, '-' counts 1, anything else 0.
int checksum_of(std::string_view line) {
    int sum = 0;
    for (const char c : line.substr(0, line_length - 1)) {
        if (is_digit(c)) {
            sum += c - '0';
        } else if (c == '-') {
            sum += 1;
        }
    }
    return sum % 10;
}

// The checks every data line gets before its fields are read.
std::optional<FieldError> check_layout(std::string_view line, int number, std::span<const int> blank_columns,
                                       ChecksumPolicy checksums) {
    if (line.size() != line_length) {
        return FieldError(number, "is " + std::to_string(line.size()) + " characters long, expected 69");
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c > 0x7e) {
            return FieldError(number, "column " + std::to_string(i + 1) +
                                          (c == '\t' ? " is a tab" : " holds a character that is not printable ASCII"));
        }
    }
    const char expected_first = static_cast<char>('0' + number);
    if (line[0] != expected_first) {
        return FieldError(number,
                          std::string("first character is '") + line[0] + "', expected '" + expected_first + "'");
    }
    for (const int column : blank_columns) {
        if (line[static_cast<std::size_t>(column - 1)] != ' ') {
            return FieldError(number, "column " + std::to_string(column) + " is '" +
                                          line[static_cast<std::size_t>(column - 1)] + "', expected a blank");
        }
    }
    const char check_digit = line[line_length - 1];
    if (!is_digit(check_digit)) {
        return FieldError(number, std::string("checksum '") + check_digit + "' in column 69 is not a digit");
    }
    const int expected = checksum_of(line);
    if (checksums == ChecksumPolicy::verify && check_digit - '0' != expected) {
        return FieldError(number,
                          "checksum is " + std::string(1, check_digit) + ", expected " + std::to_string(expected));
    }
    return std::nullopt;
}

// Reads one field or records which field of which line is not a number.
class FieldReader {
public:
    FieldReader(std::string_view line, int number) : line_(line), number_(number) {}

    template <class Reader>
    auto read(int first, int last, const char* field_name, Reader reader) -> decltype(reader(std::string_view{})) {
        auto value = reader(columns(line_, first, last));
        if (!value && !error_) error_ = FieldError(number_, std::string(field_name) + " is not a number");
        return value;
    }

    double decimal(int first, int last, const char* field_name) {
        return read(first, last, field_name, read_decimal).value_or(0.0);
    }
    double exponent(int first, int last, const char* field_name) {
        return read(first, last, field_name, read_exponent_field).value_or(0.0);
    }
    std::int32_t integer_or_blank(int first, int last, const char* field_name) {
        return read(first, last, field_name, read_integer_or_blank).value_or(0);
    }
    std::int32_t catalog_number(int first, int last) {
        return read(first, last, "catalogue number", read_catalog_number).value_or(0);
    }

    const std::optional<FieldError>& error() const { return error_; }

private:
    std::string_view line_;
    int number_;
    std::optional<FieldError> error_;
};

int days_in_year(int year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 366 : 365;
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace

std::chrono::sys_time<std::chrono::nanoseconds> ElementSet::epoch_utc() const {
    using namespace std::chrono;
    const sys_days year_start{year{epoch_year} / January / 1};
    const double whole_days = std::floor(epoch_day_of_year);
    // The field carries eight decimals of a day (steps of 864 microseconds), so rounding the time of
    // day to the microsecond gives back the written value exactly.
    const auto time_of_day = microseconds{std::llround((epoch_day_of_year - whole_days) * 86400.0e6)};
    return year_start + days{static_cast<int>(whole_days) - 1} + duration_cast<nanoseconds>(time_of_day);
}

double ElementSet::epoch_jd_whole() const {
    using namespace std::chrono;
    const sys_days year_start{year{epoch_year} / January / 1};
    constexpr double jd_of_unix_epoch = 2440587.5;
    return jd_of_unix_epoch + static_cast<double>(year_start.time_since_epoch().count()) +
           (std::floor(epoch_day_of_year) - 1.0);
}

double ElementSet::epoch_jd_fraction() const { return epoch_day_of_year - std::floor(epoch_day_of_year); }

std::variant<ElementSet, ParseError> parse_element_set(std::optional<std::string_view> name, std::string_view line1,
                                                       std::string_view line2, ChecksumPolicy checksums) {
    if (auto error = check_layout(line1, 1, line1_blanks, checksums)) return error->to_parse_error();
    if (auto error = check_layout(line2, 2, line2_blanks, checksums)) return error->to_parse_error();

    ElementSet set;
    set.name = name ? std::string(*name) : std::string();

    FieldReader first(line1, 1);
    set.catalog_number = first.catalog_number(3, 7);
    // A blank classification is refused: the format defines only U, C and S.
    set.classification = line1[7];
    if (first.error()) return first.error()->to_parse_error();
    if (set.classification != 'U' && set.classification != 'C' && set.classification != 'S') {
        return ParseError{std::string("line 1: classification '") + set.classification + "' is not U, C or S"};
    }
    set.international_designator = trimmed(columns(line1, 10, 17));
    const std::string_view year_field = columns(line1, 19, 20);
    if (!is_digit(year_field[0]) || !is_digit(year_field[1])) {
        return ParseError{"line 1: epoch year is not a number"};
    }
    const int two_digit_year = (year_field[0] - '0') * 10 + (year_field[1] - '0');
    set.epoch_year = two_digit_year >= 57 ? 1900 + two_digit_year : 2000 + two_digit_year;
    set.epoch_day_of_year = first.decimal(21, 32, "epoch day of year");
    set.mean_motion_dot = first.decimal(34, 43, "first derivative of mean motion");
    set.mean_motion_ddot = first.exponent(45, 52, "second derivative of mean motion");
    set.bstar = first.exponent(54, 61, "drag term (bstar)");
    set.ephemeris_type = first.integer_or_blank(63, 63, "ephemeris type");
    set.element_set_number = first.integer_or_blank(65, 68, "element set number");
    if (first.error()) return first.error()->to_parse_error();
    if (!(set.epoch_day_of_year >= 1.0 && set.epoch_day_of_year < days_in_year(set.epoch_year) + 1.0)) {
        return ParseError{"line 1: epoch day of year " + trimmed(columns(line1, 21, 32)) + " is out of range for " +
                          std::to_string(set.epoch_year)};
    }

    FieldReader second(line2, 2);
    const std::int32_t catalog_number_2 = second.catalog_number(3, 7);
    set.inclination_deg = second.decimal(9, 16, "inclination");
    set.raan_deg = second.decimal(18, 25, "right ascension of the ascending node");
    set.eccentricity = second.read(27, 33, "eccentricity", read_implied_fraction).value_or(0.0);
    set.arg_perigee_deg = second.decimal(35, 42, "argument of perigee");
    set.mean_anomaly_deg = second.decimal(44, 51, "mean anomaly");
    set.mean_motion_rev_per_day = second.decimal(53, 63, "mean motion");
    set.revolution_number = second.integer_or_blank(64, 68, "revolution number");
    if (second.error()) return second.error()->to_parse_error();

    if (catalog_number_2 != set.catalog_number) {
        return ParseError{"line 2: catalogue number " + trimmed(columns(line2, 3, 7)) + " differs from " +
                          trimmed(columns(line1, 3, 7)) + " on line 1"};
    }
    return set;
}

}  // namespace ambrelis::sgp4
