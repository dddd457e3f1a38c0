#pragma once
// What the OMM readers (CSV, JSON) share: one record's fields into a catalogue entry, or into a
// skipped set that says why.

#include <cstddef>
#include <string>
#include <string_view>

#include "ambrelis/sgp4/omm_record.hpp"
#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {

// The name a skipped record is reported under: its OBJECT_NAME without Unicode white space at
// either end when it has a non-blank one, else "<unit> <number>" ("row 3", "record 7").
std::string skipped_record_name(const sgp4::OmmRecord& record, std::string_view unit, std::size_t number);

// Reads one record (its OBJECT_NAME, valid UTF-8, is trimmed of Unicode white space first, as the
// name lines of the three-line form are) and appends the entry to `parsed`, or the refusal to
// `parsed.skipped` under skipped_record_name.
void append_omm_record(sgp4::OmmRecord record, std::string_view unit, std::size_t number, ParsedTles& parsed);

}  // namespace ambrelis::kiosk
