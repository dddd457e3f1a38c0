#include "sky/omm_csv.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sky/omm_entry.hpp"
#include "text/utf8.hpp"

namespace ambrelis::kiosk {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

enum class RowStatus { read, end, unterminated_quote, text_after_quote };

// The rows of a CSV text, one at a time. Fields are views into the text, except quoted fields
// holding "" whose unescaped text is kept here until the next row is read.
class CsvRows {
public:
    explicit CsvRows(std::string_view text) : text_(text) {}

    RowStatus next(std::vector<std::string_view>& fields) {
        fields.clear();
        used_unescaped_ = 0;
        if (at_ >= text_.size()) return RowStatus::end;
        row_starts_quoted_ = text_[at_] == '"';
        for (;;) {
            if (at_ < text_.size() && text_[at_] == '"') {
                std::optional<std::string_view> field = quoted_field();
                if (!field) return RowStatus::unterminated_quote;
                fields.push_back(*field);
                if (at_ == text_.size() || end_of_line()) return RowStatus::read;
                if (text_[at_] != ',') {
                    skip_line();
                    return RowStatus::text_after_quote;
                }
                ++at_;
            } else {
                const std::size_t start = at_;
                while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n') ++at_;
                std::string_view field = text_.substr(start, at_ - start);
                if (at_ == text_.size() || text_[at_] == '\n') {
                    if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
                    fields.push_back(field);
                    if (at_ < text_.size()) ++at_;
                    return RowStatus::read;
                }
                fields.push_back(field);
                ++at_;
            }
        }
    }

    // Whether the row just read (its fields) is empty or holds only blanks.
    bool is_blank(const std::vector<std::string_view>& fields) const {
        return fields.size() == 1 && !row_starts_quoted_ &&
               fields[0].find_first_not_of(" \t") == std::string_view::npos;
    }
    // The text not read yet.
    std::string_view rest() const { return text_.substr(std::min(at_, text_.size())); }

private:
    // The field from the opening quote at at_; nullopt when no closing quote follows.
    std::optional<std::string_view> quoted_field() {
        const std::size_t start = ++at_;
        bool has_escaped_quotes = false;
        for (;;) {
            const std::size_t quote = text_.find('"', at_);
            if (quote == std::string_view::npos) {
                at_ = text_.size();
                return std::nullopt;
            }
            if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
                has_escaped_quotes = true;
                at_ = quote + 2;
                continue;
            }
            at_ = quote + 1;
            const std::string_view inside = text_.substr(start, quote - start);
            return has_escaped_quotes ? unescape(inside) : inside;
        }
    }

    std::string_view unescape(std::string_view inside) {
        if (used_unescaped_ == unescaped_.size()) unescaped_.emplace_back();
        std::string& out = unescaped_[used_unescaped_++];
        out.clear();
        for (std::size_t i = 0; i < inside.size(); ++i) {
            out += inside[i];
            if (inside[i] == '"') ++i;  // the second quote of ""
        }
        return out;
    }

    // Consumes a line end (LF, CRLF, or a CR that ends the text) at at_.
    bool end_of_line() {
        if (text_[at_] == '\n') {
            ++at_;
            return true;
        }
        if (text_[at_] == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] == '\n')) {
            at_ = std::min(at_ + 2, text_.size());
            return true;
        }
        return false;
    }

    void skip_line() {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool row_starts_quoted_ = false;
    // Grows only at its end, so the strings handed out keep their place.
    std::deque<std::string> unescaped_;
    std::size_t used_unescaped_ = 0;
};

// An upper bound on the records of the text after the header, so the list is allocated once:
// every record ends at a line feed or the end of the text, and has at least the shortest epoch
// and its separators (which keeps a text of line feeds from asking for a huge list).
std::size_t record_count_bound(std::string_view text) {
    constexpr std::size_t shortest_record = 19 + sgp4::omm_key_count;
    const auto line_feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return std::min(line_feeds + 1, text.size() / shortest_record);
}

// The next row that is not blank.
RowStatus next_row(CsvRows& rows, std::vector<std::string_view>& fields) {
    for (;;) {
        const RowStatus status = rows.next(fields);
        if (status != RowStatus::read || !rows.is_blank(fields)) return status;
    }
}

// Which key each column holds; a refusal of the header as text.
struct Columns {
    std::vector<std::optional<sgp4::OmmKey>> keys;
    std::string fault;
};

Columns read_header(const std::vector<std::string_view>& names) {
    Columns columns;
    std::array<bool, sgp4::omm_key_count> seen{};
    for (const std::string_view name : names) {
        const auto key = sgp4::omm_key_of(name);
        if (key) {
            bool& named = seen[static_cast<std::size_t>(*key)];
            if (named) {
                columns.fault = "the header names the column " + std::string(name) + " twice";
                return columns;
            }
            named = true;
        }
        columns.keys.push_back(key);
    }
    std::string missing;
    for (std::size_t k = 0; k < sgp4::omm_key_count; ++k) {
        if (!seen[k] && sgp4::omm_key_is_required(static_cast<sgp4::OmmKey>(k))) {
            missing.append(missing.empty() ? "" : ", ").append(sgp4::omm_key_names[k]);
        }
    }
    if (!missing.empty()) columns.fault = "the header lacks the columns " + missing;
    return columns;
}

// The record of a row's fields, as far as the row reaches.
sgp4::OmmRecord record_of(const Columns& columns, const std::vector<std::string_view>& fields) {
    sgp4::OmmRecord record;
    const std::size_t count = std::min(fields.size(), columns.keys.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (columns.keys[i]) record.field(*columns.keys[i]) = fields[i];
    }
    return record;
}

const char* quote_fault(RowStatus status) {
    return status == RowStatus::unterminated_quote ? "a quoted field does not end"
                                                   : "text follows the closing quote of a field";
}

}  // namespace

ParsedTles parse_omm_csv(std::string_view body) {
    const std::string decoded = decode_utf8_lossy(body);
    std::string_view text = decoded;
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());

    ParsedTles parsed;
    CsvRows rows(text);
    std::vector<std::string_view> fields;
    const RowStatus header_status = next_row(rows, fields);
    if (header_status != RowStatus::read) {
        const std::string fault =
            header_status == RowStatus::end ? "the text has no header row" : std::string(quote_fault(header_status));
        parsed.skipped.push_back(SkippedTle{"header", fault});
        return parsed;
    }
    const Columns columns = read_header(fields);
    if (!columns.fault.empty()) {
        parsed.skipped.push_back(SkippedTle{"header", columns.fault});
        return parsed;
    }

    parsed.entries.reserve(record_count_bound(rows.rest()));
    for (std::size_t row = 1;; ++row) {
        const RowStatus status = next_row(rows, fields);
        if (status == RowStatus::end) break;
        if (status != RowStatus::read) {
            parsed.skipped.push_back(
                SkippedTle{skipped_record_name(record_of(columns, fields), "row", row), quote_fault(status)});
        } else if (fields.size() != columns.keys.size()) {
            parsed.skipped.push_back(SkippedTle{
                skipped_record_name(record_of(columns, fields), "row", row),
                std::to_string(fields.size()) + " fields, the header has " + std::to_string(columns.keys.size())});
        } else {
            append_omm_record(record_of(columns, fields), "row", row, parsed);
        }
    }
    return parsed;
}

}  // namespace ambrelis::kiosk
