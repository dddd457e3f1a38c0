#pragma once
// One Orbit Mean-Elements Message (OMM) record, as the CSV and JSON forms of the element-set
// downloads carry it, read into the same ElementSet a two-line set gives.
//
// The record holds each field as the text it was written in (a CSV field, the raw text of a JSON
// number, or a JSON string), so both forms are read by one set of rules and give the same doubles
// the two-line reader gives for the same written digits.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "ambrelis/sgp4/element_set.hpp"

namespace ambrelis::sgp4 {

// The fields read; the order is the order of omm_key_names.
enum class OmmKey : unsigned char {
    object_name,
    object_id,
    epoch,
    mean_motion,
    eccentricity,
    inclination,
    ra_of_asc_node,
    arg_of_pericenter,
    mean_anomaly,
    ephemeris_type,
    classification_type,
    norad_cat_id,
    element_set_no,
    rev_at_epoch,
    bstar,
    mean_motion_dot,
    mean_motion_ddot,
};
inline constexpr std::size_t omm_key_count = 17;

// The keys as the formats spell them (CSV header names, JSON member names).
inline constexpr std::array<std::string_view, omm_key_count> omm_key_names = {
    "OBJECT_NAME",    "OBJECT_ID",         "EPOCH",        "MEAN_MOTION",     "ECCENTRICITY",        "INCLINATION",
    "RA_OF_ASC_NODE", "ARG_OF_PERICENTER", "MEAN_ANOMALY", "EPHEMERIS_TYPE",  "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
    "ELEMENT_SET_NO", "REV_AT_EPOCH",      "BSTAR",        "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT"};

// The key a name spells exactly (case matters), or none.
std::optional<OmmKey> omm_key_of(std::string_view name);

// Whether a record without this key is refused (the others have defaults).
bool omm_key_is_required(OmmKey key);

// The fields of one record as text; nullopt is a field that is absent (no such column or
// member, or a JSON null). The views must outlive the call to parse_omm_record only.
struct OmmRecord {
    std::optional<std::string_view> object_name;
    std::optional<std::string_view> object_id;
    std::optional<std::string_view> epoch;
    std::optional<std::string_view> mean_motion;
    std::optional<std::string_view> eccentricity;
    std::optional<std::string_view> inclination;
    std::optional<std::string_view> ra_of_asc_node;
    std::optional<std::string_view> arg_of_pericenter;
    std::optional<std::string_view> mean_anomaly;
    std::optional<std::string_view> ephemeris_type;
    std::optional<std::string_view> classification_type;
    std::optional<std::string_view> norad_cat_id;
    std::optional<std::string_view> element_set_no;
    std::optional<std::string_view> rev_at_epoch;
    std::optional<std::string_view> bstar;
    std::optional<std::string_view> mean_motion_dot;
    std::optional<std::string_view> mean_motion_ddot;

    std::optional<std::string_view>& field(OmmKey key);
    const std::optional<std::string_view>& field(OmmKey key) const;
};

// Reads one record. Numbers are decimal text (exponent forms allowed, blanks around them ignored)
// read correctly rounded; integers are whole decimal numbers without sign or fraction. Required:
// EPOCH, MEAN_MOTION, ECCENTRICITY, INCLINATION, RA_OF_ASC_NODE, ARG_OF_PERICENTER, MEAN_ANOMALY,
// NORAD_CAT_ID, BSTAR, MEAN_MOTION_DOT, MEAN_MOTION_DDOT. The others default when absent or blank:
// no name, no designator, ephemeris type 0, classification U, element set number 0, revolution 0.
//
// Refused, with a message that starts with the key: a required field absent or blank, text that
// is not a number of its kind, a value that is not finite, a catalogue number outside 1 to
// 999,999,999, a classification other than U, C or S, an epoch not of the form
// YYYY-MM-DDTHH:MM:SS with an optional fraction of 1 to 6 digits and an optional "Z" (a valid UTC
// date and time; "unknown date form") or of a year outside 1957 to 2056, and elements outside
// what is possible and the two-line form can write: eccentricity outside [0, 1), mean motion
// outside (0, 100) rev/day, inclination outside [0, 180] degrees, the other angles outside
// [-360, 360] degrees, the first derivative of mean motion outside (-1, 1) and BSTAR or the
// second derivative outside (-1e9, 1e9).
//
// The set's name is OBJECT_NAME without blanks at either end; an OBJECT_ID of the form
// YYYY-NNNP (piece: 1 to 3 capital letters) becomes the two-line form YYNNNP, any other is kept
// without blanks at either end. The epoch day of year is the exact count of microseconds since
// the start of the year divided once, so a set read here equals the two-line set of the same
// digits bit for bit.
std::variant<ElementSet, ParseError> parse_omm_record(const OmmRecord& record);

}  // namespace ambrelis::sgp4
