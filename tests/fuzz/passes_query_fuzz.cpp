// The query of a passes request, and the number reader under it.
//
// Properties: a number the reader accepts (other than the infinity and NaN words) is exactly what
// the C library's strtod makes of the same text; the query's fields are set exactly when their key
// appears once; the window and the minimum altitude actually used stay within their bounds.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "api/passes_query.hpp"
#include "fuzz_check.hpp"
#include "http/url.hpp"

using namespace ambrelis;

namespace {

bool is_word(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() && (text.front() == 'i' || text.front() == 'I' || text.front() == 'n' || text.front() == 'N');
}

void check_float_literal(std::string_view text) {
    const auto value = kiosk::api::parse_float_literal(text);
    if (!value || is_word(text)) return;
    const std::string terminated(text);
    char* end = nullptr;
    const double expected = std::strtod(terminated.c_str(), &end);
    FUZZ_CHECK(end == terminated.c_str() + terminated.size());
    FUZZ_CHECK(std::memcmp(&expected, &*value, sizeof expected) == 0);
}

void check_bounds(const kiosk::api::PassQuery& query) {
    const double days = kiosk::api::effective_days(query.days);
    FUZZ_CHECK(std::isnan(days) || (days >= 1.0 && days <= 30.0));
    const double min_alt_deg = kiosk::api::effective_min_peak_alt_deg(query.min_alt);
    FUZZ_CHECK(min_alt_deg >= 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_float_literal(text);

    const auto result = kiosk::api::read_pass_query(text);
    if (const auto* error = std::get_if<kiosk::api::QueryError>(&result)) {
        FUZZ_CHECK(!error->message.empty());
        return 0;
    }
    const auto& query = std::get<kiosk::api::PassQuery>(result);
    int days_keys = 0, min_alt_keys = 0;
    for (const auto& [key, value] : kiosk::http::decode_query(text)) {
        days_keys += key == "days";
        min_alt_keys += key == "min_alt";
        if (key == "days" || key == "min_alt") check_float_literal(value);
    }
    FUZZ_CHECK(days_keys <= 1 && min_alt_keys <= 1);
    FUZZ_CHECK(query.days.has_value() == (days_keys == 1));
    FUZZ_CHECK(query.min_alt.has_value() == (min_alt_keys == 1));
    check_bounds(query);
    return 0;
}
