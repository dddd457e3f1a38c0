/*
 * Turns one OMM record into either a catalogue entry or a skipped set with the parser's message,
 * so each record passed to append_omm_record adds to exactly one of the two lists.
 */
#include "sky/omm_entry.hpp"

#include <utility>
#include <variant>

#include "text/utf8.hpp"

namespace ambrelis::kiosk {

std::string skipped_record_name(const sgp4::OmmRecord& record, std::string_view unit, std::size_t number) {
    if (record.object_name) {
        const std::string_view name = trim_unicode_white_space(*record.object_name);
        // A name of blanks counts as none: unit "row" and number 3 then give "row 3".
        if (!name.empty()) return std::string(name);
    }
    return std::string(unit).append(" ").append(std::to_string(number));
}

void append_omm_record(sgp4::OmmRecord record, std::string_view unit, std::size_t number, ParsedTles& parsed) {
    if (record.object_name) record.object_name = trim_unicode_white_space(*record.object_name);
    auto result = sgp4::parse_omm_record(record);
    if (auto* elements = std::get_if<sgp4::ElementSet>(&result)) {
        // A record without a name still needs one to be shown and looked up: its catalogue number.
        std::string name = elements->name.empty() ? std::to_string(elements->catalog_number) : elements->name;
        // The name was copied out first because this move may leave *elements without it.
        parsed.entries.push_back(TleEntry{std::move(name), core::SatelliteModel(std::move(*elements))});
    } else {
        parsed.skipped.push_back(
            SkippedTle{skipped_record_name(record, unit, number), std::get<sgp4::ParseError>(result).message});
    }
}

}  // namespace ambrelis::kiosk
