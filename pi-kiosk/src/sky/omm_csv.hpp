#pragma once
// Reading a downloaded text of OMM records in CSV form into catalogue entries. Pure: the caller
// logs the records that were skipped.
//
// Rules: the bytes are taken as UTF-8 with every invalid sequence replaced by U+FFFD, and a byte
// order mark at the start is dropped. Fields follow RFC 4180: separated by commas, optionally in
// double quotes, inside which "" is one quote and commas and line breaks are text; rows end at
// LF or CRLF. Rows that are empty or hold only blanks are ignored. The first row is the header:
// it names the columns (exact OMM key names, any order; other columns are ignored). A header
// without every required column, a key named twice or no header at all gives no entries and one
// skipped set named "header" that says what is wrong. Each further row is one record, read by
// sgp4::parse_omm_record; a row with another number of fields than the header, a malformed
// quoted field or a record the reader refuses is skipped under its OBJECT_NAME, or "row N" (N
// counts the records from 1) when it has none, and the other rows are kept.

#include <string_view>

#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {

ParsedTles parse_omm_csv(std::string_view body);

}  // namespace ambrelis::kiosk
