/*
 * Checks how the star catalogue is located, parsed and loaded. The path rule and the parser are
 * tested as plain functions on tables of inputs, with exact paths and exact error messages. The
 * LoadStars fixture then runs the whole chain on real files, steering it through the environment
 * variable and capturing standard output, since a failed load shows only as an empty list and a
 * logged warning. The final test loads the shipped catalogue and checks its count, ranges and a
 * few known stars.
 */
#include "sky/star_catalog.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.hpp"

namespace ambrelis::kiosk {

// GoogleTest finds this through argument-dependent lookup, so it has to stand in Star's own
// namespace; inside the unnamed namespace below it would not be found and failures would print raw
// bytes.
void PrintTo(const Star& s, std::ostream* out);
void PrintTo(const Star& s, std::ostream* out) {
    *out << "{hip " << s.hip << ", name " << (s.name ? '"' + *s.name + '"' : std::string("none")) << ", ra " << s.ra_deg
         << ", dec " << s.dec_deg << ", mag " << s.mag << "}";
}

namespace {

using Parsed = std::variant<std::vector<Star>, StarCatalogError>;

// A text that parsed by mistake yields something like "<parsed 1 stars>", which equals no expected
// message, so the comparison fails and shows what happened.
std::string error_of(const Parsed& parsed) {
    if (const auto* error = std::get_if<StarCatalogError>(&parsed)) return error->message;
    return "<parsed " + std::to_string(std::get<std::vector<Star>>(parsed).size()) + " stars>";
}

TEST(StarCatalogPath, FollowsTheVariableOrSitsBesideTheStaticDirectory) {
    struct Case {
        // No value means the variable is unset, which differs from set but empty: the first falls
        // back to the static directory, the second is used as the path.
        std::optional<std::string_view> env;
        std::optional<std::filesystem::path> static_dir;
        std::string expected;
    };
    // A usable variable wins over the directory. Otherwise data/ replaces the directory's last
    // named part, with trailing slashes and a final "." dropped first: "/srv/kiosk//www//" gives
    // "/srv/kiosk/data". A bare "static" has no parent and gives "data/...", while no directory at
    // all gives "./data/...". The root is its own parent.
    const Case cases[] = {
        {"/etc/kiosk/stars.json", "/srv/kiosk/www", "/etc/kiosk/stars.json"},
        {"stars.json", std::nullopt, "stars.json"},
        {"", "./static", ""},  // set but empty: still the path, unchanged
        {"\xff\xfe.json", "/srv/kiosk/www", "/srv/kiosk/data/hipparcos_full.json"},  // not UTF-8: ignored
        {std::nullopt, std::nullopt, "./data/hipparcos_full.json"},
        {std::nullopt, "./static", "./data/hipparcos_full.json"},
        {std::nullopt, "/srv/kiosk/www", "/srv/kiosk/data/hipparcos_full.json"},
        {std::nullopt, "/srv/kiosk/www/", "/srv/kiosk/data/hipparcos_full.json"},
        {std::nullopt, "/srv/kiosk//www//", "/srv/kiosk/data/hipparcos_full.json"},
        {std::nullopt, "/srv/kiosk/www/.", "/srv/kiosk/data/hipparcos_full.json"},
        {std::nullopt, "/srv", "/data/hipparcos_full.json"},
        {std::nullopt, "static", "data/hipparcos_full.json"},
        {std::nullopt, "static/", "data/hipparcos_full.json"},
        {std::nullopt, "../www", "../data/hipparcos_full.json"},
        {std::nullopt, "/", "/data/hipparcos_full.json"},
        {std::nullopt, "", "data/hipparcos_full.json"},
    };
    for (const auto& c : cases) {
        std::ostringstream trace;
        trace << "env " << (c.env ? *c.env : "<unset>") << ", static " << (c.static_dir ? *c.static_dir : "<none>");
        SCOPED_TRACE(trace.str());
        // Compared as text, because comparing path objects would treat "a//b" and "a/b" as equal.
        EXPECT_EQ(star_catalog_path(c.env, c.static_dir).string(), c.expected);
    }
}

TEST(ParseStarCatalog, ReadsEveryStarInFileOrder) {
    // The stars cover members in any order, both limits of hip, a name that is absent or null, and
    // exponents. Unknown members are skipped whole, so the "hip" nested in "extra" does not count
    // as the star's own. The last star spells its "hip" key with an escape, so keys must be
    // decoded before they are matched.
    const std::string text =
        " \r\n[\n"
        "{\"hip\":32349,\"name\":\"Sirius\",\"ra_deg\":101.2872,\"dec_deg\":-16.7161,\"mag\":-1.44},\n"
        "{\"mag\":10,\"dec_deg\":-5,\"ra_deg\":10,\"hip\":-2147483648},\n"
        "{\"hip\":2147483647,\"name\":null,\"ra_deg\":0.5e1,\"dec_deg\":1E-2,\"mag\":-0.0,\"bv\":\"0.482\",\n"
        "  \"extra\":{\"nested\":[1,-2.5e+3,true,false,null,\"x\\u00e9\",{}],\"hip\":\"ignored\"}},\n"
        "{ \"h\\u0069p\" : 72339 , \"name\" : \"M\\u00f6nch \\\"the\\\" \\ud83d\\ude00\" , \"ra_deg\" : 222.1 ,"
        " \"dec_deg\" : 0 , \"mag\" : 4 } ]\n\t ";
    const Parsed parsed = parse_star_catalog(text);
    ASSERT_TRUE(std::holds_alternative<std::vector<Star>>(parsed)) << error_of(parsed);
    const std::vector<Star> expected = {
        {32349, "Sirius", 101.2872, -16.7161, -1.44},
        {-2147483647 - 1, std::nullopt, 10.0, -5.0, 10.0},
        {2147483647, std::nullopt, 5.0, 0.01, -0.0},
        {72339, "M\xc3\xb6nch \"the\" \xf0\x9f\x98\x80", 222.1, 0.0, 4.0},
    };
    EXPECT_EQ(std::get<std::vector<Star>>(parsed), expected);
}

TEST(ParseStarCatalog, EmptyArrayIsAnEmptyCatalogue) {
    // An empty list counts as success and is told apart from an error by the variant's
    // alternative, not by its size.
    for (const std::string text : {"[]", "\n [ \t]\r\n"}) {
        const Parsed parsed = parse_star_catalog(text);
        ASSERT_TRUE(std::holds_alternative<std::vector<Star>>(parsed)) << error_of(parsed);
        EXPECT_TRUE(std::get<std::vector<Star>>(parsed).empty());
    }
}

TEST(ParseStarCatalog, RejectsTheWholeFileNamingLineAndColumn) {
    const std::string good = "{\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}";
    struct Case {
        std::string text;
        // The whole message is compared, with a line and column that both count from 1.
        std::string message;
    };
    // The position depends on the kind of error: a wrong value is reported where the value starts,
    // a missing member at its object's opening brace, a duplicate at the second key, and text that
    // breaks off one column past its end. In the nesting case the brackets start at column 7, so
    // column 263 is the 257th of the 300.
    const Case cases[] = {
        // The value of "hip".
        {"[\n{\"hip\":12.0,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "\"hip\" must be an integer from -2147483648 to 2147483647, found 12.0 at line 2 column 8"},
        {"[{\"hip\":1e2,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "\"hip\" must be an integer from -2147483648 to 2147483647, found 1e2 at line 1 column 9"},
        {"[{\"hip\":2147483648 ,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "\"hip\" must be an integer from -2147483648 to 2147483647, found 2147483648 at line 1 column 9"},
        {"[{\"hip\":-2147483649,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "\"hip\" must be an integer from -2147483648 to 2147483647, found -2147483649 at line 1 column 9"},
        {"[{\"hip\":99999999999999999999,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "\"hip\" must be an integer from -2147483648 to 2147483647, found 99999999999999999999 at line 1 column 9"},
        {"[{\"hip\":\"12\",\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "\"hip\" must be an integer from -2147483648 to 2147483647, found a string at line 1 column 9"},
        // The other members' values.
        {"[{\"hip\":1,\"ra_deg\":\"10\",\"dec_deg\":2,\"mag\":3}]",
         "\"ra_deg\" must be a number, found a string at line 1 column 20"},
        {"[{\"hip\":1,\"ra_deg\":1,\"dec_deg\":null,\"mag\":3}]",
         "\"dec_deg\" must be a number, found null at line 1 column 32"},
        {"[{\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":1e400}]", "\"mag\" is out of range at line 1 column 40"},
        {"[{\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":01}]", "invalid number at line 1 column 40"},
        {"[{\"name\":5,\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "\"name\" must be a string or null, found a number at line 1 column 10"},
        {"[{\"name\":nul,\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]", "invalid literal at line 1 column 10"},
        // Missing and repeated members: the first missing of hip, ra_deg, dec_deg, mag is named.
        {"[\n  {\"hip\":1,\"ra_deg\":1,\"dec_deg\":2},\n  " + good + "\n]",
         "missing member \"mag\" in a star object at line 2 column 3"},
        {"[" + good + ",{\"name\":\"x\"}]", "missing member \"hip\" in a star object at line 1 column 43"},
        {"[{\"mag\":1,\"hip\":1}]", "missing member \"ra_deg\" in a star object at line 1 column 2"},
        {"[{\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3,\"hip\":1}]",
         "duplicate member \"hip\" at line 1 column 42"},
        {"[{\"hip\":1,\"name\":null,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3,\"name\":\"x\"}]",
         "duplicate member \"name\" at line 1 column 54"},
        {"[{\"bv\":1,\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3,\"b\\u0076\":[]}]",
         "duplicate member \"bv\" at line 1 column 49"},
        // A key named in a message is written escaped: the message stays on one line.
        {"[{\"a\\n\\\"b\":1,\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3,\"a\\n\\\"b\":2}]",
         "duplicate member \"a\\u000a\\\"b\" at line 1 column 53"},
        // The shape of the document.
        {"", "expected an array, found the end of the text at line 1 column 1"},
        {"\n{}", "expected an array at line 2 column 1"},
        {"\xEF\xBB\xBF[]", "byte order mark before the array at line 1 column 1"},
        {"[1]", "expected a star object, found a number at line 1 column 2"},
        {"[] x", "trailing characters after the array at line 1 column 4"},
        {"[" + good + "]\n[]", "trailing characters after the array at line 2 column 1"},
        {"[]]", "trailing characters after the array at line 1 column 3"},
        // Broken JSON, also inside members that are otherwise skipped.
        {"[" + good + ",\n" + good, "unexpected end of text inside an array or object at line 2 column 41"},
        {"[" + good + "}", "unexpected '}' at line 1 column 42"},
        {"[{\"hip\":1,\"name\":\"Bad\nName\"}]", "control character in a string at line 1 column 22"},
        {"[{\"hip\":1,\"name\":\"Open}]", "unterminated string at line 1 column 18"},
        {"[{\"name\":\"a\\\x01\"}]", "invalid escape in a string at line 1 column 12"},
        {"[{\"hip\":1,\\\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]", "unexpected character at line 1 column 11"},
        {"[{\"x\":" + std::string(300, '[') + std::string(300, ']') + "," + good.substr(1) + "]",
         "nesting too deep at line 1 column 263"},
        {"[{\"x\":[1,,2],\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "invalid JSON: The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc. at line 1 column 10"},
        {"[{\"x\":tru,\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]", "invalid literal at line 1 column 7"},
        {"[{\"x\":-,\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]", "invalid number at line 1 column 7"},
        {"[{\"x\":\"\\q\",\"hip\":1,\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "invalid JSON: Problem while parsing a string at line 1 column 7"},
        {"[{\"hip\":1 \"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]",
         "invalid JSON: The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc. at line 1 column 11"},
        {"[" + good + " " + good + "]",
         "invalid JSON: The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc. at line 1 column 43"},
        // Columns count characters, lines end at LF (a CR before it belongs to the line).
        {"[\r\n{\"name\":\"M\xc3\xb6nch\",\"hip\":1.5}]",
         "\"hip\" must be an integer from -2147483648 to 2147483647, found 1.5 at line 2 column 23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of(parse_star_catalog(c.text)), c.message);
    }
}

// load_stars through the file system: a fresh directory, AMBRELIS_STAR_CATALOG set per test.
class LoadStars : public ::testing::Test {
protected:
    // The directory name holds the process id and the test's name, so tests running in parallel
    // processes do not share files.
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("ambrelis-stars-test-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier run with the same process id would otherwise bring its
        // files into this one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "www");
        std::filesystem::create_directories(dir_ / "data");
        ::unsetenv(kStarCatalogEnvVar);
        ::unsetenv(log::kLevelEnvVar);
        // Called after the level variable is removed, so the logger takes its default level
        // whatever the caller's environment says; the tests rely on INFO lines being written.
        log::init_from_env();
    }
    // The environment belongs to the whole process, so a variable left set would reach the tests
    // that follow.
    void TearDown() override {
        ::unsetenv(kStarCatalogEnvVar);
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const auto path = dir_ / name;
        // Binary mode keeps the bytes as given. The stream is a temporary, closed at the end of
        // this statement, so the file is complete before its path is returned. The parent
        // directory must already exist, as www and data do after SetUp.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs load_stars and returns what it logged.
    static std::string load(const std::optional<std::filesystem::path>& static_dir, std::vector<Star>& stars) {
        ::testing::internal::CaptureStdout();
        // The result replaces whatever the caller's vector held, so one vector can serve several
        // loads.
        stars = load_stars(static_dir);
        return ::testing::internal::GetCapturedStdout();
    }

    // The opening bracket is the first character, which lets the bad-file test skip it and put
    // another star in front.
    static constexpr const char* kTwoStars =
        "[{\"hip\":11767,\"name\":\"Polaris\",\"ra_deg\":37.9545,\"dec_deg\":89.2641,\"mag\":1.97},\n"
        " {\"hip\":1,\"ra_deg\":0.0009,\"dec_deg\":1.089,\"mag\":9.1}]\n";

    std::filesystem::path dir_;
};

TEST_F(LoadStars, ReadsTheFileNamedByTheVariable) {
    ::setenv(kStarCatalogEnvVar, write("two.json", kTwoStars).c_str(), 1);
    std::vector<Star> stars;
    const std::string logged = load(dir_ / "www", stars);
    EXPECT_EQ(stars, (std::vector<Star>{{11767, "Polaris", 37.9545, 89.2641, 1.97}, {1, {}, 0.0009, 1.089, 9.1}}));
    EXPECT_NE(logged.find(" INFO ambrelis_pi_kiosk: star catalog loaded count=2\n"), std::string::npos) << logged;
    // One line break means one log line, so no warning came along with the success message.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

TEST_F(LoadStars, WithoutTheVariableReadsBesideTheStaticDirectory) {
    // The variable stays unset here, so the path is worked out from www, whose sibling data/ holds
    // this file.
    write("data/hipparcos_full.json", kTwoStars);
    std::vector<Star> stars;
    const std::string logged = load(dir_ / "www", stars);
    EXPECT_EQ(stars.size(), 2u);
    EXPECT_NE(logged.find("star catalog loaded count=2\n"), std::string::npos) << logged;

    // A variable that is not UTF-8 is ignored, as if unset.
    ::setenv(kStarCatalogEnvVar, "\xff.json", 1);
    load(dir_ / "www", stars);
    // load() overwrote the list, so these two stars come from the second call and show that the
    // fallback was used.
    EXPECT_EQ(stars.size(), 2u);
}

TEST_F(LoadStars, MissingOrUnreadableFileGivesNoStarsAndAWarning) {
    // With a good file in the default place, a loader that fell back to it would return two stars
    // and fail the test.
    write("data/hipparcos_full.json", kTwoStars);  // the file the rule would choose is never tried
    // The third file holds the single byte 0xE3 followed by "o", which is not valid UTF-8. It gets
    // the same "not found" warning as the absent file and the directory, not a parse error.
    const std::filesystem::path cases[] = {
        dir_ / "absent.json",
        dir_ / "www",  // a directory
        write("latin1.json", "[{\"hip\":1,\"name\":\"S\xe3o\",\"ra_deg\":1,\"dec_deg\":2,\"mag\":3}]"),
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        ::setenv(kStarCatalogEnvVar, path.c_str(), 1);
        // Starts with one star, so an empty list afterwards proves that the load replaced it.
        std::vector<Star> stars{Star{}};
        const std::string logged = load(dir_ / "www", stars);
        EXPECT_TRUE(stars.empty());
        EXPECT_NE(logged.find(" WARN ambrelis_pi_kiosk: star catalog not found path=\"" + path.string() + "\"\n"),
                  std::string::npos)
            << logged;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    }
}

// The file joins a star without "mag" to the two good ones by skipping the opening bracket of
// kTwoStars. One bad star costs the whole file: the good ones are not kept.
TEST_F(LoadStars, BadFileGivesNoStarsAndTheParseError) {
    ::setenv(kStarCatalogEnvVar,
             write("bad.json", "[{\"hip\":1,\"ra_deg\":1,\"dec_deg\":2},\n" + std::string(kTwoStars + 1)).c_str(), 1);
    std::vector<Star> stars;
    const std::string logged = load(std::nullopt, stars);
    EXPECT_TRUE(stars.empty());
    // The message has quotes of its own, which the log escapes inside the quoted field. Column 2
    // is the opening brace of the incomplete star.
    EXPECT_NE(logged.find(" WARN ambrelis_pi_kiosk: star catalog parse failed "
                          "error=\"missing member \\\"mag\\\" in a star object at line 1 column 2\"\n"),
              std::string::npos)
        << logged;

    ::setenv(kStarCatalogEnvVar, write("empty.json", " [ ] ").c_str(), 1);
    // An empty array also gives no stars, but it is logged as a load with count 0 and not as a
    // failure.
    EXPECT_NE(load(std::nullopt, stars).find(" INFO ambrelis_pi_kiosk: star catalog loaded count=0\n"),
              std::string::npos);
}

// The catalogue shipped in data/ is found with the default layout (the static directory beside it).
TEST_F(LoadStars, ShippedCatalogueHoldsTheFullHipparcosList) {
    // Going up twice from the test data directory leads from tests/data to the directory that
    // holds tests.
    const auto repository = std::filesystem::path(AMBRELIS_TESTDATA_DIR).parent_path().parent_path();
    std::vector<Star> stars;
    const std::string logged = load(repository / "static", stars);
    // Stops the test here on a wrong count, because front() and back() below need a list that is
    // not empty.
    ASSERT_EQ(stars.size(), 118216u) << logged;
    EXPECT_NE(logged.find("star catalog loaded count=118216\n"), std::string::npos) << logged;

    // A set drops duplicates, so equal sizes later on prove that each hip occurs once.
    std::set<std::int32_t> numbers;
    std::size_t named = 0;
    // These point into `stars`, which must not change while they are in use.
    const Star* sirius = nullptr;
    const Star* polaris = nullptr;
    for (const auto& star : stars) {
        numbers.insert(star.hip);
        // A bool adds as 0 or 1, which makes this the number of stars with a name.
        named += star.name.has_value();
        if (star.hip == 32349) sirius = &star;
        if (star.hip == 11767) polaris = &star;
        // Right ascension excludes 360, as that is the same direction as 0, while declination
        // below includes both poles.
        ASSERT_TRUE(star.ra_deg >= 0.0 && star.ra_deg < 360.0) << star.hip;
        ASSERT_TRUE(star.dec_deg >= -90.0 && star.dec_deg <= 90.0) << star.hip;
    }
    EXPECT_EQ(numbers.size(), stars.size());
    EXPECT_EQ(named, 600u);
    EXPECT_EQ(stars.front(), (Star{1, {}, 0.0009, 1.089, 9.1}));
    EXPECT_EQ(stars.back(), (Star{120416, {}, 303.242, -56.8466, 8.71}));  // right ascension -56.758 + 360
    // Checked with ASSERT because the next line dereferences the pointer, which stays null if the
    // star was not found.
    ASSERT_NE(sirius, nullptr);
    EXPECT_EQ(*sirius, (Star{32349, "Sirius", 101.2872, -16.7161, -1.44}));
    ASSERT_NE(polaris, nullptr);
    EXPECT_EQ(*polaris, (Star{11767, "Polaris", 37.9545, 89.2641, 1.97}));
}

}  // namespace
}  // namespace ambrelis::kiosk
