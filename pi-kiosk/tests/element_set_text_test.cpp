// Element-set texts in the three published forms: the same sets whichever form they come in, the
// OMM readers' refusals (each record on its own), and the form told by content.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "support/test_data.hpp"

#include "sky/element_set_text.hpp"
#include "sky/omm_csv.hpp"
#include "sky/omm_json.hpp"

namespace ambrelis::kiosk {
namespace {

using test_support::read_test_data;

// The first field in which two sets differ, compared bit for bit; empty when none does.
std::string first_difference(const sgp4::ElementSet& a, const sgp4::ElementSet& b) {
    // Plain equality would accept 0.0 for -0.0 and would reject a NaN against itself. Comparing
    // the bits also makes a difference in the last digit count, so the readers must arrive at the
    // same double from different spellings of a number.
    const auto same = [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    };
    if (a.name != b.name) return "name";
    if (a.catalog_number != b.catalog_number) return "catalog_number";
    if (a.classification != b.classification) return "classification";
    if (a.international_designator != b.international_designator) return "international_designator";
    if (a.epoch_year != b.epoch_year) return "epoch_year";
    if (!same(a.epoch_day_of_year, b.epoch_day_of_year)) return "epoch_day_of_year";
    if (!same(a.mean_motion_dot, b.mean_motion_dot)) return "mean_motion_dot";
    if (!same(a.mean_motion_ddot, b.mean_motion_ddot)) return "mean_motion_ddot";
    if (!same(a.bstar, b.bstar)) return "bstar";
    if (a.ephemeris_type != b.ephemeris_type) return "ephemeris_type";
    if (a.element_set_number != b.element_set_number) return "element_set_number";
    if (!same(a.inclination_deg, b.inclination_deg)) return "inclination_deg";
    if (!same(a.raan_deg, b.raan_deg)) return "raan_deg";
    if (!same(a.eccentricity, b.eccentricity)) return "eccentricity";
    if (!same(a.arg_perigee_deg, b.arg_perigee_deg)) return "arg_perigee_deg";
    if (!same(a.mean_anomaly_deg, b.mean_anomaly_deg)) return "mean_anomaly_deg";
    if (!same(a.mean_motion_rev_per_day, b.mean_motion_rev_per_day)) return "mean_motion_rev_per_day";
    if (a.revolution_number != b.revolution_number) return "revolution_number";
    // No field differs. The callers compare with an empty string, so a failure prints the name of
    // the field.
    return {};
}

// Takes the sets in order: the same sets in another order would fail.
void expect_same_sets(const ParsedTles& expected, const ParsedTles& actual) {
    // front() is evaluated only when the check fails, and then the list has at least one element.
    EXPECT_TRUE(actual.skipped.empty()) << actual.skipped.front().name << ": " << actual.skipped.front().error;
    // Guards the indexing below. A failed ASSERT leaves this helper but not the test that called
    // it, so a test goes on to its next comparison.
    ASSERT_EQ(actual.entries.size(), expected.entries.size());
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
        EXPECT_EQ(actual.entries[i].name, expected.entries[i].name);
        EXPECT_EQ(first_difference(expected.entries[i].satellite.elements(), actual.entries[i].satellite.elements()),
                  "")
            << "set " << i << " " << expected.entries[i].name;
    }
}

// The TLE form is the reference that the CSV and JSON forms are held against.
TEST(ElementSetForms, EveryFormOfTheVisualGroupGivesTheSameSets) {
    const ParsedTles tle = parse_tle_text(read_test_data("visual.tle"));
    ASSERT_EQ(tle.entries.size(), 157u);
    // A set skipped here would be missing from the reference, and the comparisons would then blame
    // the other readers.
    ASSERT_TRUE(tle.skipped.empty());
    expect_same_sets(tle, parse_omm_csv(read_test_data("visual.csv")));
    expect_same_sets(tle, parse_omm_json(read_test_data("visual.json")));
}

// Catalogue numbers above 99999 do not fit the five columns of a TLE. Alpha-5 puts a letter in the
// first column, with A standing for 10, so 100120 is written A0120. The OMM forms write the number
// in full.
TEST(ElementSetForms, NewObjectsReadAlikeFromAlpha5AndOmm) {
    const ParsedTles tle = parse_tle_text(read_test_data("new-objects.alpha5.tle"));
    ASSERT_EQ(tle.entries.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tle.entries[static_cast<std::size_t>(i)].satellite.elements().catalog_number, 100120 + i);
    expect_same_sets(tle, parse_omm_csv(read_test_data("new-objects.csv")));
    expect_same_sets(tle, parse_omm_json(read_test_data("new-objects.json")));
}

// Every set the CSV reader accepts from the real downloads initialises the propagator, and the
// active group reads as it does from its three-line form.
TEST(ElementSetForms, RealCsvSetsInitialiseThePropagator) {
    const ParsedTles active = parse_omm_csv(read_test_data("active.csv"));
    // Here the three-line form gives the expected sets and the CSV the actual ones, so a set that
    // the CSV reader skipped is reported by name.
    expect_same_sets(parse_tle_text(read_test_data("active.tle")), active);
    EXPECT_EQ(active.entries.size(), 16069u);
    for (const char* file : {"visual.csv", "active.csv"}) {
        // The large group is parsed once above and used again here. The conversion to std::string
        // makes this a comparison of text; two const char pointers would be compared by address.
        const ParsedTles parsed = file == std::string("active.csv") ? active : parse_omm_csv(read_test_data(file));
        for (const auto& entry : parsed.entries) {
            // The initialised state holds an error when the propagator refuses the elements, so a
            // null pointer means that it accepted them.
            const auto* error = std::get_if<sgp4::Error>(&entry.satellite.initialised());
            EXPECT_EQ(error, nullptr) << file << ": " << entry.name << ": " << (error ? error->message() : "");
        }
    }
}

// Seventeen columns. row() must give its fields in this order, and the cases on field counts rely
// on the number.
const std::string kHeader =
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY,"
    "EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,"
    "MEAN_MOTION_DDOT";
// The row of a record with the given name, catalogue number and eccentricity; the rest from
// ATLAS CENTAUR 2 of the visual group.
std::string row(const std::string& name, const std::string& number = "694",
                const std::string& eccentricity = "0.0545395") {
    // The arguments go in as they are, without quoting. A name with a comma or a quote has to
    // arrive already quoted, which lets a case pass a malformed field as well.
    return name + ",1963-047A,2026-08-22T15:23:47.169888,14.12620354," + eccentricity +
           ",30.3542,347.7243,103.6058,262.5860,0,U," + number + ",999,15510,0.00017122,0.00001491,0";
}

// "name#catalogue number" per entry, "name: message" per skipped set.
struct Outcome {
    std::vector<std::string> entries;
    std::vector<std::string> skipped;
    // Compares both lists element by element, so the order of entries and of messages counts.
    bool operator==(const Outcome&) const = default;
};

// Reduces a parse to text that a case can state in one line: a set named GOOD with number 25544
// becomes "GOOD#25544".
Outcome outcome_of(const ParsedTles& parsed) {
    Outcome outcome;
    for (const auto& entry : parsed.entries) {
        outcome.entries.push_back(entry.name + "#" + std::to_string(entry.satellite.elements().catalog_number));
    }
    for (const auto& skipped : parsed.skipped) outcome.skipped.push_back(skipped.name + ": " + skipped.error);
    return outcome;
}

// GoogleTest finds this through the argument's namespace and prints both lists when a comparison
// fails.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "entries {";
    for (const auto& e : o.entries) *os << " [" << e << "]";
    *os << " } skipped {";
    for (const auto& e : o.skipped) *os << " [" << e << "]";
    *os << " }";
}

struct TextCase {
    const char* what;
    std::string text;
    Outcome expected;
};

// Changes the first occurrence only, so "EPOCH" in kHeader hits the column of that name and not
// REV_AT_EPOCH further on. The text must contain from: otherwise find gives npos and replace
// throws.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// A fault in a row costs that row alone, while a fault in the header costs the whole text, as no
// row can be read without it. Header faults are reported as a single skipped set named "header".
TEST(OmmCsv, SkipsEachBadRowAndKeepsTheOthers) {
    const std::string good = row("GOOD", "25544");
    // A refused row goes by its name or, when that is blank, by its place counted from 1 after the
    // header: ",," after SHORT and LONG is row 3. SHORT loses its last field and has 16, LONG
    // gains one and has 18. The case without a header row lists 11 of the 17 columns as lacking;
    // the others, OBJECT_NAME and OBJECT_ID among them, are not required.
    const TextCase cases[] = {
        {"CRLF, blank lines, a byte order mark",
         "\xEF\xBB\xBF" + kHeader + "\r\n\r\n" + row("A") + "\r\n  \r\n" + good + "\r\n",
         {{"A#694", "GOOD#25544"}, {}}},
        {"no line end after the last row", kHeader + "\n" + good, {{"GOOD#25544"}, {}}},
        {"quoted fields: commas, quotes, a line break",
         kHeader + "\r\n" + row("\"SAT, \"\"THE\"\"\r\nFIRST\"") + "\r\n" + row("\"\"\"Q\"\"\"", "5") + "\r\n",
         {{"SAT, \"THE\"\r\nFIRST#694", "\"Q\"#5"}, {}}},
        {"columns in another order, an extra column, a quoted header name",
         "NORAD_CAT_ID,CCSDS_OMM_VERS,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,"
         "MEAN_ANOMALY,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT,\"OBJECT_NAME\"\n"
         "99,3.0,2026-08-22T15:23:47.169888,14.12620354,0.0545395,30.3542,347.7243,103.6058,262.5860,0.00017122,"
         "0.00001491,0,MOVED\n",
         {{"MOVED#99"}, {}}},
        {"fewer and more fields than the header",
         kHeader + "\n" + row("SHORT").substr(0, row("SHORT").rfind(',')) + "\n" + row("LONG") + ",1\n,,\n" + good,
         {{"GOOD#25544"},
          {"SHORT: 16 fields, the header has 17", "LONG: 18 fields, the header has 17",
           "row 3: 3 fields, the header has 17"}}},
        {"refused records",
         kHeader + "\n" + row("ROUND", "694", "1.0") + "\n" + row("NAN", "694", "nan") + "\n" + row(" ", "694", "") +
             "\n" + good + "\n",
         {{"GOOD#25544"},
          {"ROUND: ECCENTRICITY: must be in [0, 1)", "NAN: ECCENTRICITY: \"nan\" is not a finite number",
           "row 3: ECCENTRICITY: is empty"}}},
        {"text after a closing quote",
         kHeader + "\n\"BAD\"X" + row("") + "\n" + good + "\n",
         {{"GOOD#25544"}, {"BAD: text follows the closing quote of a field"}}},
        {"a quoted field that does not end",
         kHeader + "\n" + good + "\n\"OPEN," + row("X"),
         {{"GOOD#25544"}, {"row 2: a quoted field does not end"}}},
        {"no header row: the first record is taken for one",
         good + "\n" + row("A") + "\n",
         {{},
          {"header: the header lacks the columns EPOCH, MEAN_MOTION, ECCENTRICITY, INCLINATION, RA_OF_ASC_NODE, "
           "ARG_OF_PERICENTER, MEAN_ANOMALY, NORAD_CAT_ID, BSTAR, MEAN_MOTION_DOT, MEAN_MOTION_DDOT"}}},
        {"a missing column",
         replaced(kHeader, ",BSTAR", "") + "\n" + good + "\n",
         {{}, {"header: the header lacks the columns BSTAR"}}},
        {"header names match exactly",
         replaced(kHeader, "EPOCH", "Epoch") + "\n" + good + "\n",
         {{}, {"header: the header lacks the columns EPOCH"}}},
        {"a column named twice",
         kHeader + ",EPOCH\n" + good + ",2026-01-01T00:00:00\n",
         {{}, {"header: the header names the column EPOCH twice"}}},
        {"nothing", "\r\n \r\n", {{}, {"header: the text has no header row"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome_of(parse_omm_csv(c.text)), c.expected);
    }
}

// ATLAS CENTAUR 2 as a JSON object with its name and eccentricity given as member text.
std::string object(const std::string& name_member, const std::string& eccentricity = "0.0545395") {
    // name_member is either empty or a whole member with its trailing comma, so a case can leave
    // the name out or give it twice. eccentricity is raw JSON, which allows null, true, an array
    // or a quoted number in its place.
    return "{" + name_member +
           "\"OBJECT_ID\":\"1963-047A\",\"EPOCH\":\"2026-08-22T15:23:47.169888\",\"MEAN_MOTION\":14.12620354,"
           "\"ECCENTRICITY\":" +
           eccentricity +
           ",\"INCLINATION\":30.3542,\"RA_OF_ASC_NODE\":347.7243,\"ARG_OF_PERICENTER\":103.6058,"
           "\"MEAN_ANOMALY\":262.586,\"EPHEMERIS_TYPE\":0,\"CLASSIFICATION_TYPE\":\"U\",\"NORAD_CAT_ID\":694,"
           "\"ELEMENT_SET_NO\":999,\"REV_AT_EPOCH\":15510,\"BSTAR\":0.00017122,\"MEAN_MOTION_DOT\":1.491e-05,"
           "\"MEAN_MOTION_DDOT\":0}";
}

std::string array_of(std::initializer_list<std::string> elements) {
    std::string text = "[";
    // The text is longer than the opening bracket once an element has been added, so a comma goes
    // before every element but the first: a and b give "[a,b]".
    for (const auto& element : elements) text.append(text.size() > 1 ? "," : "").append(element);
    return text + "]";
}

// A fault inside a record costs that record alone. A document that is not an array at all is
// reported as one skipped set named "document".
TEST(OmmJson, SkipsEachBadRecordAndKeepsTheOthers) {
    const std::string good = object("\"OBJECT_NAME\":\"GOOD\",");
    // Names are unescaped and trimmed, and an accepted record whose name is null takes its
    // catalogue number, hence "694#694". A refused record without a usable name goes by its place
    // counted from 1, with elements that are not objects counted too. A null eccentricity is
    // reported as missing, and -1e999 lies beyond the range of a double.
    const TextCase cases[] = {
        {"numbers as strings, escapes, null, extra members, a byte order mark",
         "\xEF\xBB\xBF [" +
             object("\"OBJECT_NAME\":\" \\u0053TR\\\"1\\\" \",\"CCSDS\":{\"a\":[1,{}]},\"DECAY_DATE\":null,",
                    "\"0.0545395\"") +
             ",\n" + object("\"OBJECT_NAME\":null,") + "]",
         {{"STR\"1\"#694", "694#694"}, {}}},
        {"wrong kinds of values",
         array_of({object("\"OBJECT_NAME\":\"TRUE\",", "true"), object("\"OBJECT_NAME\":7,"),
                   object("\"OBJECT_NAME\":\"ARR\",", "[0.1]"), good}),
         {{"GOOD#694"},
          {"TRUE: ECCENTRICITY: must be a number or a string, found a boolean",
           "record 2: OBJECT_NAME: must be a string, found a number",
           "ARR: ECCENTRICITY: must be a number or a string, found an array"}}},
        {"elements that are not objects and a member given twice",
         "[1, \"x\", null, [], " + object("\"OBJECT_NAME\":\"TWICE\",\"OBJECT_NAME\":\"AGAIN\",") + "," + good + "]",
         {{"GOOD#694"},
          {"record 1: the element is a number, not an object", "record 2: the element is a string, not an object",
           "record 3: the element is null, not an object", "record 4: the element is an array, not an object",
           "TWICE: OBJECT_NAME: is given twice"}}},
        {"refused records",
         array_of({object("\"OBJECT_NAME\":\"ROUND\",", "1"), object("\"OBJECT_NAME\":\"INF\",", "-1e999"),
                   object("\"OBJECT_NAME\":\"NEG\",", "\"-0.5\""), object("", "null"), good}),
         {{"GOOD#694"},
          {"ROUND: ECCENTRICITY: must be in [0, 1)", "INF: ECCENTRICITY: \"-1e999\" is out of range",
           "NEG: ECCENTRICITY: must be in [0, 1)", "record 4: ECCENTRICITY: is missing"}}},
        {"an object, not an array", good, {{}, {"document: the document is not a JSON array"}}},
        {"not JSON", "OBJECT_NAME,EPOCH\n", {{}, {"document: the document is not a JSON array"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome_of(parse_omm_json(c.text)), c.expected);
    }
}

// A document that turns out not to be JSON part way keeps nothing of what came before.
TEST(OmmJson, KeepsNothingOfADocumentThatIsNotJson) {
    const std::string good = object("\"OBJECT_NAME\":\"GOOD\",");
    // In turn: an array that is not closed, text after the closing bracket, and a comma followed
    // by something that is not a value. Good records come before the fault in each, and they must
    // not be kept.
    for (const std::string& text : {"[" + good + "," + good, "[" + good + "] []", "[" + good + ",}]"}) {
        const ParsedTles parsed = parse_omm_json(text);
        EXPECT_TRUE(parsed.entries.empty()) << text;
        // Checked before the element is read; one message stands for the whole document, however
        // many records came before the fault.
        ASSERT_EQ(parsed.skipped.size(), 1u) << text;
        EXPECT_EQ(parsed.skipped[0].name, "document");
        // Only the start of the message is fixed here, as the rest depends on the kind of fault.
        EXPECT_TRUE(parsed.skipped[0].error.starts_with("the document")) << parsed.skipped[0].error;
    }
}

// A byte order mark and leading white space do not affect the choice. An opening bracket means
// JSON, but a single object does not. For CSV the first line needs a comma as well as a known
// column name: "OBJECT_NAME" with its comma on the next line stays TLE, and so does
// "OBJECT_ID,EPOCH". TLE is the answer when neither of the others fits, even for an empty text.
TEST(ElementSetFormat, ToldByContent) {
    const struct {
        std::string text;
        ElementSetFormat format;
    } cases[] = {
        {"", ElementSetFormat::tle},
        {" \r\n\t", ElementSetFormat::tle},
        {"ISS (ZARYA)\r\n1 25544U 98067A", ElementSetFormat::tle},
        {"[]", ElementSetFormat::omm_json},
        {"\xEF\xBB\xBF\r\n  [{\"OBJECT_NAME\":\"X\"}]", ElementSetFormat::omm_json},
        {"{\"OBJECT_NAME\":\"X\"}", ElementSetFormat::tle},
        {"NORAD_CAT_ID,EPOCH\n", ElementSetFormat::omm_csv},
        {"\xEF\xBB\xBF\n\"OBJECT_NAME\",\"EPOCH\"\r\nX,Y", ElementSetFormat::omm_csv},
        {"OBJECT_NAME\n,", ElementSetFormat::tle},
        {"OBJECT_ID,EPOCH\n", ElementSetFormat::tle},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_element_set_format(c.text), c.format) << c.text;

    // The same group in three forms, with the content type that belongs to each.
    const struct {
        const char* file;
        ElementSetFormat format;
        std::string_view content_type;
    } files[] = {
        {"visual.tle", ElementSetFormat::tle, "text/plain; charset=utf-8"},
        {"visual.csv", ElementSetFormat::omm_csv, "text/csv; charset=utf-8"},
        {"visual.json", ElementSetFormat::omm_json, "application/json"},
    };
    for (const auto& f : files) {
        // Only the content is passed, so the extension of the file cannot help the choice.
        const ParsedElementSets parsed = parse_element_set_text(read_test_data(f.file));
        EXPECT_EQ(parsed.format, f.format) << f.file;
        // The number of sets shows that the text went to the reader for its form and not merely
        // that the form was named correctly.
        EXPECT_EQ(parsed.entries.size(), 157u) << f.file;
        EXPECT_EQ(content_type_of(parsed.format), f.content_type);
    }
}

}  // namespace
}  // namespace ambrelis::kiosk
