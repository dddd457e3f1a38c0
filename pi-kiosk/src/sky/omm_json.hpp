#pragma once
// Reading a downloaded text of OMM records in JSON form into catalogue entries. Pure: the caller
// logs the records that were skipped.
//
// Rules: the bytes are taken as UTF-8 (invalid sequences replaced by U+FFFD), a byte order mark
// at the start is dropped, and the document must be an array; otherwise, or when it is not JSON,
// there are no entries and one skipped set named "document" says why. Each element is one record,
// read by sgp4::parse_omm_record: members named by the OMM keys (exact spelling; other members are
// ignored), numbers as JSON numbers (their text as written) or as strings holding the number;
// OBJECT_NAME, OBJECT_ID, EPOCH and CLASSIFICATION_TYPE must be strings; null is an absent member.
// An element that is not an object, a member of the wrong kind or named twice, or a record the
// reader refuses is skipped under its OBJECT_NAME, or "record N" (N counts the elements from 1)
// when it has none, and the other elements are kept.

#include <string_view>

#include "sky/tle_text.hpp"

namespace ambrelis::kiosk {

ParsedTles parse_omm_json(std::string_view body);

}  // namespace ambrelis::kiosk
