// One OMM record into an element set: the same set as the two-line form of the same digits, the
// defaults, and what is refused with which message.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <variant>

#include "ambrelis/sgp4/element_set.hpp"
#include "ambrelis/sgp4/omm_record.hpp"

namespace ambrelis::sgp4 {
namespace {

// ATLAS CENTAUR 2 of tests/data/visual.tle, in both forms.
const std::string kLine1 = "1 00694U 63047A   26234.64151817  .00001491  00000+0  17122-3 0  9999";
// The columns carry meaning that the spacing hides: 0545395 has an implied leading point and reads
// 0.0545395, and the last run splits into mean motion 14.12620354, revolution 15510 and checksum
// digit 1.
const std::string kLine2 = "2 00694  30.3542 347.7243 0545395 103.6058 262.5860 14.12620354155101";

// Each call builds a fresh, valid record, so a test can spoil or clear one field and know that any
// change in the outcome comes from that field alone.
OmmRecord atlas_centaur() {
    OmmRecord r;
    r.object_name = "ATLAS CENTAUR 2";
    r.object_id = "1963-047A";
    // This is day 234.64151817 of the two-line form: 22 August is day 234 of 2026, and 0.64151817
    // of 86400 s is 55427.169888 s, or 15:23:47.169888.
    r.epoch = "2026-08-22T15:23:47.169888";
    r.mean_motion = "14.12620354";
    r.eccentricity = "0.0545395";
    r.inclination = "30.3542";
    r.ra_of_asc_node = "347.7243";
    r.arg_of_pericenter = "103.6058";
    r.mean_anomaly = "262.5860";
    r.ephemeris_type = "0";
    r.classification_type = "U";
    r.norad_cat_id = "694";
    r.element_set_no = "999";
    r.rev_at_epoch = "15510";
    // The two-line form writes this as 17122-3, meaning 0.17122 times ten to the minus three.
    r.bstar = "0.00017122";
    r.mean_motion_dot = "0.00001491";
    r.mean_motion_ddot = "0";
    return r;
}

// A refused record is reported as a non-fatal failure and a default set is returned, so the
// calling test goes on to its own checks. An ASSERT macro cannot stand here because it needs a
// function that returns void.
ElementSet parse_ok(const OmmRecord& record) {
    auto result = parse_omm_record(record);
    if (const auto* error = std::get_if<ParseError>(&result)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<ElementSet>(std::move(result));
}

// Comparing the representation is stricter than comparing values: 0.0 and -0.0 are equal as
// doubles but differ here.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(OmmRecord, GivesTheTwoLineSetOfTheSameDigitsBitForBit) {
    const auto from_tle = parse_element_set("ATLAS CENTAUR 2", kLine1, kLine2);
    // The assertion has to come before std::get, which would throw if the lines had been refused.
    ASSERT_TRUE(std::holds_alternative<ElementSet>(from_tle));
    const ElementSet& tle = std::get<ElementSet>(from_tle);
    // The second record spells the same decimals in other ways: with an exponent, with a capital E
    // and outer blanks, without a trailing zero, and with a Z after the time. None of these may
    // change a bit of the result.
    OmmRecord written_otherwise = atlas_centaur();
    written_otherwise.bstar = "1.7122e-04";
    written_otherwise.mean_motion_dot = " 1.491E-5 ";
    written_otherwise.mean_anomaly = "262.586";
    written_otherwise.epoch = "2026-08-22T15:23:47.169888Z";
    for (const OmmRecord& record : {atlas_centaur(), written_otherwise}) {
        const ElementSet omm = parse_ok(record);
        EXPECT_EQ(omm.name, tle.name);
        EXPECT_EQ(omm.catalog_number, tle.catalog_number);
        EXPECT_EQ(omm.classification, tle.classification);
        EXPECT_EQ(omm.international_designator, tle.international_designator);
        EXPECT_EQ(omm.epoch_year, tle.epoch_year);
        // The day is derived from calendar fields on one side and read as a decimal on the other.
        // Rounding the fraction of the day first and then adding 234 may end on a neighbouring
        // double, which this check would catch.
        EXPECT_EQ(bits(omm.epoch_day_of_year), bits(tle.epoch_day_of_year));
        EXPECT_EQ(bits(omm.mean_motion_dot), bits(tle.mean_motion_dot));
        EXPECT_EQ(bits(omm.mean_motion_ddot), bits(tle.mean_motion_ddot));
        EXPECT_EQ(bits(omm.bstar), bits(tle.bstar));
        EXPECT_EQ(omm.ephemeris_type, tle.ephemeris_type);
        EXPECT_EQ(omm.element_set_number, tle.element_set_number);
        EXPECT_EQ(bits(omm.inclination_deg), bits(tle.inclination_deg));
        EXPECT_EQ(bits(omm.raan_deg), bits(tle.raan_deg));
        EXPECT_EQ(bits(omm.eccentricity), bits(tle.eccentricity));
        EXPECT_EQ(bits(omm.arg_perigee_deg), bits(tle.arg_perigee_deg));
        EXPECT_EQ(bits(omm.mean_anomaly_deg), bits(tle.mean_anomaly_deg));
        EXPECT_EQ(bits(omm.mean_motion_rev_per_day), bits(tle.mean_motion_rev_per_day));
        EXPECT_EQ(omm.revolution_number, tle.revolution_number);
    }
}

// The day of year is the decimal of the instant, correctly rounded, whatever the fraction's length.
TEST(OmmRecord, ReadsEpochsAsTheNearestDayOfYear) {
    // Days count from 1, so midnight on 1 January is 1.0. A time of 0.000864 s is 1e-8 of a day,
    // giving 1.00000001. The last day of the year is 366 in 2024 and 365 in 2023, and 1 March is
    // day 60 in 2026 but 61 in the leap year 2056.
    const struct {
        const char* epoch;
        int year;
        // Some literals below carry more digits than a double can hold, so that the expected value
        // is itself the double nearest to the exact quotient.
        double day_of_year;
    } cases[] = {
        {"2026-01-01T00:00:00", 2026, 1.0},
        {"2026-01-01T00:00:00.000864Z", 2026, 1.00000001},
        {"2024-12-31T18:00:00.5", 2024, 366.75000578703703703703},
        {"2023-12-31T18:00:00.5", 2023, 365.75000578703703703703},
        {"2024-02-29T23:59:59.999999", 2024, 60.99999999998842592592},
        {"2026-03-01T00:00:00", 2026, 60.0},
        {"2056-03-01T12:00:00", 2056, 61.5},
        {"1957-10-04T19:28:34", 1957, 277.81150462962962962962},
        {"2026-08-22T05:29:21.71904", 2026, 234.22872360},
    };
    for (const auto& c : cases) {
        // The trace names the epoch in every failure of this pass, including one raised inside
        // parse_ok, which does not know which case it is serving.
        SCOPED_TRACE(c.epoch);
        OmmRecord record = atlas_centaur();
        record.epoch = c.epoch;
        const ElementSet set = parse_ok(record);
        EXPECT_EQ(set.epoch_year, c.year);
        // The comparison is exact on purpose; a tolerance would hide a result that is one double
        // away from the nearest.
        EXPECT_EQ(set.epoch_day_of_year, c.day_of_year);
    }
}

TEST(OmmRecord, OptionalFieldsDefaultWhenAbsentOrBlank) {
    // A key that is not there and a key with only blanks as its value must lead to the same
    // defaults.
    const std::optional<std::string_view> absent_or_blank[] = {std::nullopt, " "};
    for (const auto& missing : absent_or_blank) {
        OmmRecord record = atlas_centaur();
        record.object_name = missing;
        record.object_id = missing;
        record.ephemeris_type = missing;
        record.classification_type = missing;
        record.element_set_no = missing;
        record.rev_at_epoch = missing;
        const ElementSet set = parse_ok(record);
        EXPECT_EQ(set.name, "");
        EXPECT_EQ(set.international_designator, "");
        EXPECT_EQ(set.ephemeris_type, 0);
        EXPECT_EQ(set.classification, 'U');
        // The base record holds 999 and 15510 for these two, so a zero can only come from the
        // default.
        EXPECT_EQ(set.element_set_number, 0);
        EXPECT_EQ(set.revolution_number, 0);
        EXPECT_EQ(set.catalog_number, 694);
    }
}

TEST(OmmRecord, WritesLaunchDesignatorsInTheTwoLineForm) {
    // A year of four digits, a hyphen, three digits and one to three capitals is shortened:
    // 1963-047A loses its century and hyphen and becomes 63047A. The other texts, such as one with
    // no piece letter, four letters or a small letter, come through unchanged instead of being
    // refused.
    const struct {
        const char* object_id;
        const char* designator;
    } cases[] = {
        {"1963-047A", "63047A"},  {"2026-123ABC", "26123ABC"},      {" 1998-067A ", "98067A"},
        {"1998-067", "1998-067"}, {"1998-067ABCD", "1998-067ABCD"}, {"1998-067a", "1998-067a"},
        {"98067A", "98067A"},     {"UNKNOWN", "UNKNOWN"},           {"1998_067A", "1998_067A"},
    };
    for (const auto& c : cases) {
        OmmRecord record = atlas_centaur();
        record.object_id = c.object_id;
        EXPECT_EQ(parse_ok(record).international_designator, c.designator) << c.object_id;
    }
}

TEST(OmmRecord, ReadsTheWholeRangeOfCatalogueNumbersAndClassifications) {
    OmmRecord record = atlas_centaur();
    // Nine digits go well past the five columns of the two-line form, and the value still fits a
    // 32-bit signed integer.
    record.norad_cat_id = "999999999";
    record.classification_type = "S";
    const ElementSet set = parse_ok(record);
    EXPECT_EQ(set.catalog_number, 999'999'999);
    EXPECT_EQ(set.classification, 'S');
    record.norad_cat_id = "100120";
    EXPECT_EQ(parse_ok(record).catalog_number, 100120);
}

TEST(OmmRecord, RefusesImpossibleOrUnreadableFieldsNamingTheKey) {
    // Every row changes one field of a valid record. The rows separate absent from empty,
    // unreadable from not finite, and too large for a double (1e999) from readable but outside the
    // field's limits (1.4e95). Limits are tested at their edges too: eccentricity 1 and BSTAR 1e9
    // are refused because those ends are open. The years 1957 to 2056 are those a two-digit year
    // can name, so 2626 must not pass as 26.
    const struct {
        OmmKey key;
        std::optional<std::string_view> text;
        const char* message;
    } cases[] = {
        {OmmKey::epoch, std::nullopt, "EPOCH: is missing"},
        {OmmKey::mean_motion, "", "MEAN_MOTION: is empty"},
        {OmmKey::bstar, "  ", "BSTAR: is empty"},
        {OmmKey::norad_cat_id, std::nullopt, "NORAD_CAT_ID: is missing"},
        {OmmKey::mean_motion, "fourteen", "MEAN_MOTION: \"fourteen\" is not a number"},
        {OmmKey::mean_motion, "14.1 rev", "MEAN_MOTION: \"14.1 rev\" is not a number"},
        {OmmKey::inclination, "0x1p4", "INCLINATION: \"0x1p4\" is not a number"},
        {OmmKey::bstar, "nan", "BSTAR: \"nan\" is not a finite number"},
        {OmmKey::mean_motion_dot, "-inf", "MEAN_MOTION_DOT: \"-inf\" is not a finite number"},
        {OmmKey::mean_motion_ddot, "1e999", "MEAN_MOTION_DDOT: \"1e999\" is out of range"},
        {OmmKey::eccentricity, "1", "ECCENTRICITY: must be in [0, 1)"},
        {OmmKey::eccentricity, "-0.0001", "ECCENTRICITY: must be in [0, 1)"},
        {OmmKey::mean_motion, "0", "MEAN_MOTION: must be in (0, 100) rev/day"},
        {OmmKey::mean_motion, "-14.1", "MEAN_MOTION: must be in (0, 100) rev/day"},
        {OmmKey::mean_motion, "1.4e95", "MEAN_MOTION: must be in (0, 100) rev/day"},
        {OmmKey::ra_of_asc_node, "360.5", "RA_OF_ASC_NODE: must be in [-360, 360] degrees"},
        {OmmKey::arg_of_pericenter, "-1e300", "ARG_OF_PERICENTER: must be in [-360, 360] degrees"},
        {OmmKey::mean_anomaly, "720", "MEAN_ANOMALY: must be in [-360, 360] degrees"},
        {OmmKey::mean_motion_dot, "-1", "MEAN_MOTION_DOT: must be in (-1, 1) rev/day^2"},
        {OmmKey::bstar, "1e9", "BSTAR: must be in (-1e9, 1e9)"},
        {OmmKey::mean_motion_ddot, "-2e9", "MEAN_MOTION_DDOT: must be in (-1e9, 1e9)"},
        {OmmKey::inclination, "180.0001", "INCLINATION: must be in [0, 180] degrees"},
        {OmmKey::inclination, "-1e-9", "INCLINATION: must be in [0, 180] degrees"},
        {OmmKey::norad_cat_id, "0", "NORAD_CAT_ID: \"0\" is not a whole number from 1 to 999999999"},
        {OmmKey::norad_cat_id, "1000000000", "NORAD_CAT_ID: \"1000000000\" is not a whole number from 1 to 999999999"},
        {OmmKey::norad_cat_id, "694.0", "NORAD_CAT_ID: \"694.0\" is not a whole number from 1 to 999999999"},
        {OmmKey::norad_cat_id, "+694", "NORAD_CAT_ID: \"+694\" is not a whole number from 1 to 999999999"},
        {OmmKey::rev_at_epoch, "-1", "REV_AT_EPOCH: \"-1\" is not a whole number from 0 to 2147483647"},
        {OmmKey::element_set_no, "99999999999999999999",
         "ELEMENT_SET_NO: \"99999999999999999999\" is not a whole number from 0 to 2147483647"},
        {OmmKey::classification_type, "u", "CLASSIFICATION_TYPE: \"u\" is not U, C or S"},
        {OmmKey::classification_type, "US", "CLASSIFICATION_TYPE: \"US\" is not U, C or S"},
        {OmmKey::epoch, "1956-12-31T23:59:59.999999", "EPOCH: year 1956 is outside 1957 to 2056"},
        {OmmKey::epoch, "2626-01-01T00:00:00", "EPOCH: year 2626 is outside 1957 to 2056"},
    };
    for (const auto& c : cases) {
        OmmRecord record = atlas_centaur();
        // The key selects the field to overwrite, and assigning nullopt removes the value
        // altogether.
        record.field(c.key) = c.text;
        const auto result = parse_omm_record(record);
        ASSERT_TRUE(std::holds_alternative<ParseError>(result)) << c.message;
        // The whole text is compared, so rewording a message, or changing how it quotes the input,
        // means changing the table as well.
        EXPECT_EQ(std::get<ParseError>(result).message, c.message);
    }
}

TEST(OmmRecord, RefusesEveryOtherDateForm) {
    // Malformed text and impossible dates share one message. The near misses matter most: seven
    // decimals where six are accepted, 29 February in 2025 though 2024 has one, a second of 60, a
    // small z, and a sign that fills out a four-character year.
    const char* const forms[] = {
        "2026-08-22 15:23:47",    "2026-08-22T15:23:47+00:00", "2026-08-22T15:23:47.1698881",
        "2026-08-22T15:23:47.",   "2026-02-30T00:00:00",       "2025-02-29T00:00:00",
        "2026-08-22T24:00:00",    "2026-08-22T15:60:00",       "2026-08-22T15:23:60",
        "2026-13-01T00:00:00",    "2026-00-10T00:00:00",       "2026-08-00T00:00:00",
        "26-08-22T15:23:47",      "2026-8-22T15:23:47",        "2026-234T15:23:47",
        "2026-08-22T15:23:47z",   "2026-08-22T15:23:47ZZ",     "2026-08-22",
        "2026-08-22T15:23:47.-5", "+026-08-22T15:23:47",
    };
    for (const char* form : forms) {
        OmmRecord record = atlas_centaur();
        record.epoch = form;
        const auto result = parse_omm_record(record);
        ASSERT_TRUE(std::holds_alternative<ParseError>(result)) << form;
        EXPECT_EQ(std::get<ParseError>(result).message, std::string("EPOCH: unknown date form \"") + form + "\"");
    }
}

TEST(OmmRecord, KeysAreSpelledExactly) {
    // The position of a name in omm_key_names must equal the value of its enumerator. A name out
    // of order would make the lookup return a different key and fail here.
    for (std::size_t i = 0; i < omm_key_count; ++i) {
        EXPECT_EQ(omm_key_of(omm_key_names[i]), static_cast<OmmKey>(i));
    }
    EXPECT_EQ(omm_key_of("object_name"), std::nullopt);
    // Blanks around a value are tolerated, but a key with a trailing blank is not recognised.
    EXPECT_EQ(omm_key_of("EPOCH "), std::nullopt);
    EXPECT_EQ(omm_key_of("CCSDS_OMM_VERS"), std::nullopt);
}

}  // namespace
}  // namespace ambrelis::sgp4
