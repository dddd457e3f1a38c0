/*
 * Narrows a Range header down step by step: unit, single range, dash, numbers. An early return
 * before `partial` is set hands back the default decision, which means the header is ignored; once
 * the numbers are accepted, the result is either a range or unsatisfiable.
 */
#include "http/byte_range.hpp"

#include <algorithm>
#include <optional>

namespace ambrelis::kiosk::http {
namespace {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    // Nineteen digits always fit in 64 bits, so the sum below cannot overflow; a longer number is
    // refused even if it is only leading zeros.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

RangeDecision decide_range(std::string_view header, std::uint64_t size) {
    RangeDecision decision;
    header = trim(header);
    if (header.substr(0, 6) != "bytes=") return decision;
    const auto range_text = trim(header.substr(6));
    if (range_text.find(',') != std::string_view::npos) return decision;
    const auto dash = range_text.find('-');
    if (dash == std::string_view::npos) return decision;
    const auto first_text = trim(range_text.substr(0, dash));
    const auto last_text = trim(range_text.substr(dash + 1));
    if (first_text.empty()) {  // suffix: the last N bytes
        const auto suffix = parse_decimal(last_text);
        if (!suffix) return decision;
        decision.partial = true;
        if (*suffix == 0 || size == 0) {
            decision.unsatisfiable = true;
        } else {
            // For 1000 bytes, "-200" gives 800 to 999. "-5000" gives 0 to 999, since the minimum
            // keeps the unsigned subtraction from wrapping.
            decision.range = {size - std::min(*suffix, size), size - 1};
        }
        return decision;
    }
    const auto first = parse_decimal(first_text);
    if (!first) return decision;
    // An empty file has no last byte, and 0 - 1 would wrap; the test of first against size below
    // then makes it unsatisfiable.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!last_text.empty()) {
        const auto parsed = parse_decimal(last_text);
        // Compared before the end is lowered: for 1000 bytes, "1500-1200" is malformed and
        // ignored, while "1500-1600" is unsatisfiable.
        if (!parsed || *parsed < *first) return decision;
        last = std::min(*parsed, last);
    }
    decision.partial = true;
    if (*first >= size) {
        decision.unsatisfiable = true;
    } else {
        decision.range = {*first, last};
    }
    return decision;
}

}  // namespace ambrelis::kiosk::http
