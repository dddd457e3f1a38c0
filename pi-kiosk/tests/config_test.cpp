/*
 * Covers the configuration from its built-in defaults through the TOML parser to loading a file
 * named by an environment variable. The parser tests are tables: accepted texts are compared with
 * the defaults plus a stated change, refused texts with fragments of the error message. The
 * LoadConfig fixture gives each test its own directory and captures standard output, since what
 * load_config logs is checked along with what it returns. Both functions give a variant of Config
 * or ConfigError, so the tests establish which one it holds before they read it.
 */
#include "config/config.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.hpp"

namespace ambrelis::kiosk {

// Readable failure output for Config comparisons (found by GoogleTest through the argument's namespace).
void PrintTo(const Config& c, std::ostream* out);
void PrintTo(const Config& c, std::ostream* out) {
    *out << "observer{" << c.observer.name << ", " << c.observer.latitude_deg << ", " << c.observer.longitude_deg
         << ", " << c.observer.elevation_m << "} server{" << c.server.bind_addr << ", "
         << c.server.static_dir.string() << ", " << c.server.max_stars << "} tle{"
         << c.tle.url << ", " << c.tle.refresh_hours << "}";
}

namespace {

TEST(DefaultConfig, HoldsTheDocumentedValues) {
    const Config config = default_config();
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    EXPECT_EQ(config.observer, (ObserverConfig{"Atlanta, GA", 33.749, -84.388, 320.0}));
    EXPECT_EQ(config.server, (ServerConfig{"0.0.0.0:3000", std::filesystem::path("./static"), 40}));
    EXPECT_EQ(config.tle.url, "https://celestrak.org/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle");
    EXPECT_EQ(config.tle.refresh_hours, 6u);
}

struct LoadsCase {
    const char* what;
    const char* toml;
    // Starting from the defaults, a case states just the keys it sets, so a key that wrongly
    // changed or lost its default shows up as a difference.
    std::function<void(Config&)> change;  // applied to the defaults to give the expected result
};

// Keys left out keep their defaults one by one, even when their table is present. Unknown tables
// and keys are ignored, and a key in the wrong case counts as unknown.
TEST(ParseConfig, MapsTablesWithPerKeyDefaults) {
    const LoadsCase cases[] = {
        {"empty file", "", [](Config&) {}},
        {"one observer key", "[observer]\nlatitude_deg = 51.5\n", [](Config& c) { c.observer.latitude_deg = 51.5; }},
        {"integer for a float key", "[observer]\nelevation_m = 100\nlongitude_deg = -2\n",
         [](Config& c) {
             // Whole numbers are accepted for floating-point keys. The reverse is refused: the
             // failure table below has refresh_hours = 2.0.
             c.observer.elevation_m = 100.0;
             c.observer.longitude_deg = -2.0;
         }},
        {"zero stars", "[server]\nmax_stars = 0\n", [](Config& c) { c.server.max_stars = 0; }},
        {"largest TOML integer", "[tle]\nrefresh_hours = 9223372036854775807\n",
         [](Config& c) { c.tle.refresh_hours = 9223372036854775807u; }},
        {"wrong case and unknown keys ignored whatever their type",
         "top = 1\n[observer]\nLatitude_deg = 10\nNAME = 5\nextra = [1, {a = 2}]\n[server]\nBind_Addr = 3\n"
         "[other]\nmax_stars = -5\n",
         [](Config&) {}},
        {"standard tables, every key",
         "[observer]\nname = \"Greenwich\"\nlatitude_deg = 51.4779\nlongitude_deg = -0.0015\nelevation_m = 46.0\n"
         "[server]\nbind_addr = \"127.0.0.1:8080\"\nstatic_dir = \"/srv/kiosk\"\nmax_stars = 100\n"
         "[tle]\nurl = \"http://127.0.0.1:9/sats.txt\"\nrefresh_hours = 12\n",
         [](Config& c) {
             c.observer = {"Greenwich", 51.4779, -0.0015, 46.0};
             c.server = {"127.0.0.1:8080", std::filesystem::path("/srv/kiosk"), 100};
             // The two trailing members are optional values whose keys the text does not give, so
             // they stay empty.
             c.tle = {"http://127.0.0.1:9/sats.txt", 12, std::nullopt, std::nullopt};
         }},
        {"inline tables, some keys",
         "observer = { name = \"\", latitude_deg = -90 }\nserver = { static_dir = \"www\" }\n"
         "tle = { refresh_hours = 0 }\n",
         [](Config& c) {
             // An empty name is kept as given and not replaced by the default.
             c.observer.name = "";
             c.observer.latitude_deg = -90.0;
             c.server.static_dir = std::filesystem::path("www");
             c.tle.refresh_hours = 0;
         }},
        {"a lower download floor for a mirror", "[tle]\nmin_interval_minutes = 15\n",
         [](Config& c) { c.tle.min_interval_minutes = 15; }},
        {"bind_addr is not checked here", "[server]\nbind_addr = \"localhost:3000\"\n",
         [](Config& c) { c.server.bind_addr = "localhost:3000"; }},
        {"coordinates at their limits", "[observer]\nlatitude_deg = 90\nlongitude_deg = -360.0\nelevation_m = -430.5\n",
         [](Config& c) {
             // The limits themselves are allowed: 90 passes here while 91 is refused below, and
             // -360 passes while -1000 is refused. A negative elevation is valid.
             c.observer.latitude_deg = 90.0;
             c.observer.longitude_deg = -360.0;
             c.observer.elevation_m = -430.5;
         }},
        {"a time zone of the system's database", "[observer]\ntime_zone = \"America/New_York\"\n",
         [](Config& c) { c.observer.time_zone = "America/New_York"; }},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        Config expected = default_config();
        test_case.change(expected);
        // The second argument is the name that error messages give for the source; no file is
        // opened here.
        const auto result = parse_config(test_case.toml, "config.toml");
        // The streamed message is evaluated only when the assertion fails. On success
        // std::get<ConfigError> would throw, because the variant then holds a Config.
        ASSERT_TRUE(std::holds_alternative<Config>(result)) << std::get<ConfigError>(result).message;
        EXPECT_EQ(std::get<Config>(result), expected);
    }
}

TEST(ParseConfig, SkyTableChoosesThePositionsAndTheAir) {
    // std::get throws if the text was refused, which fails the test at once.
    const auto defaults = std::get<Config>(parse_config("", "config.toml"));
    EXPECT_EQ(defaults.sky, SkyConfig{}) << "no [sky]: geometric";
    EXPECT_FALSE(defaults.sky.apparent);
    EXPECT_EQ(defaults.sky.pressure_hpa, 1013.25);
    EXPECT_EQ(defaults.sky.temperature_c, 15.0);
    EXPECT_EQ(defaults.sky.ut1_minus_utc_s, 0.0);

    // A pressure of 0 is the lower limit and is accepted.
    const auto apparent = std::get<Config>(parse_config(
        "[sky]\npositions = \"apparent\"\npressure_hpa = 0\ntemperature_c = -12.5\nut1_minus_utc_s = -0.2\n",
        "config.toml"));
    EXPECT_EQ(apparent.sky, (SkyConfig{true, 0.0, -12.5, -0.2}));
    EXPECT_EQ(apparent.observer, defaults.observer);

    const auto geometric =
        std::get<Config>(parse_config("[sky]\npositions = \"geometric\"\npressure_hpa = 850\n", "config.toml"));
    EXPECT_FALSE(geometric.sky.apparent);
    // The air values are read and kept even when the positions are geometric.
    EXPECT_EQ(geometric.sky.pressure_hpa, 850.0);
}

// The text also serves as the trace that identifies a failing case.
struct FailsCase {
    const char* toml;
    // Every fragment must appear in the message: what is wrong and where.
    std::vector<std::string> fragments;
};

// Covers wrong types, values out of range, broken syntax, repeated keys and time zones that cannot
// be used.
TEST(ParseConfig, RejectsWrongTypesAndInvalidToml) {
    // Columns count from 1 and point at the value: in "max_stars = -1" twelve characters come
    // before the minus sign, hence column 13, and "url = 5" gives column 7. A whole number written
    // as 2.0 is still a floating-point value and is refused for an integer key.
    const FailsCase cases[] = {
        {"[server]\nmax_stars = -1\n",
         {"invalid value: integer -1", "non-negative integer", "\"max_stars\"", "[server]", "line 2, column 13",
          "config.toml"}},
        {"[tle]\nrefresh_hours = 1.5\n", {"invalid type: floating point 1.5", "\"refresh_hours\"", "[tle]", "line 2"}},
        {"[tle]\nrefresh_hours = 2.0\n", {"invalid type: floating point", "\"refresh_hours\""}},
        {"[tle]\nmin_interval_minutes = -5\n", {"invalid value: integer -5", "\"min_interval_minutes\"", "[tle]"}},
        {"[tle]\nurl = 5\n", {"invalid type: integer 5", "expected a string", "\"url\"", "[tle]", "line 2, column 7"}},
        {"[observer]\nlatitude_deg = \"north\"\n", {"invalid type: string 'north'", "\"latitude_deg\"", "[observer]"}},
        {"[observer]\nname = true\n", {"invalid type: boolean true", "\"name\""}},
        // Coordinates no sky can be computed for.
        {"[observer]\nlatitude_deg = nan\n",
         {"invalid value: floating point nan", "a finite number", "\"latitude_deg\"", "[observer]", "line 2"}},
        {"[observer]\nlongitude_deg = -inf\n", {"invalid value", "a finite number", "\"longitude_deg\""}},
        {"[observer]\nelevation_m = +nan\n", {"invalid value", "a finite number", "\"elevation_m\"", "line 2"}},
        {"[observer]\nlatitude_deg = 91\n",
         {"invalid value: integer 91", "a number from -90 to 90", "\"latitude_deg\"", "line 2, column 16"}},
        {"[observer]\nlatitude_deg = -90.001\n", {"from -90 to 90", "\"latitude_deg\""}},
        {"[observer]\nlongitude_deg = -1000\n", {"a number from -360 to 360", "\"longitude_deg\"", "line 2"}},
        {"[observer]\nlongitude_deg = 360.5\n", {"from -360 to 360", "\"longitude_deg\""}},
        {"[server]\nstatic_dir = [\"a\"]\n", {"invalid type: array", "\"static_dir\""}},
        {"observer = { elevation_m = 1979-05-27 }\n", {"invalid type: date", "\"elevation_m\"", "line 1"}},
        {"server = \"0.0.0.0:3000\"\n", {"invalid type: string", "expected struct ServerConfig", "line 1"}},
        {"observer = 5\n", {"invalid type: integer 5", "expected struct ObserverConfig"}},
        {"[[tle]]\nurl = \"x\"\n", {"invalid type: array", "expected struct TleConfig"}},
        {"[server\nmax_stars = 1\n", {"line 1", "config.toml"}},
        {"[server]\nmax_stars = 9223372036854775808\n", {"not representable in 64 bits", "line 2"}},
        {"[server]\nmax_stars = 1\nmax_stars = 2\n", {"line 3"}},
        {"[observer]\ntime_zone = \"Mars/Olympus_Mons\"\n",
         {"\"Mars/Olympus_Mons\"", "no such time zone", "\"time_zone\"", "[observer]", "line 2"}},
        {"[observer]\ntime_zone = \"../../etc/passwd\"\n", {"not a time-zone name", "\"time_zone\""}},
        {"[observer]\ntime_zone = \"/usr/share/zoneinfo/UTC\"\n", {"not a time-zone name"}},
        {"[observer]\ntime_zone = \"America\"\n", {"no such time zone"}},  // a directory
        {"[observer]\ntime_zone = \"\"\n", {"not a time-zone name"}},
        {"[observer]\ntime_zone = 5\n", {"invalid type: integer 5", "\"time_zone\""}},
        // [sky]: a mode that is not one of the two, and air or time the refraction model cannot take.
        {"[sky]\npositions = \"Apparent\"\n",
         {"invalid value: string Apparent", "\"geometric\" or \"apparent\"", "\"positions\"", "[sky]", "line 2"}},
        {"[sky]\npositions = 1\n", {"invalid type: integer 1", "\"positions\"", "[sky]"}},
        {"[sky]\npressure_hpa = -1\n", {"invalid value: integer -1", "from 0 to 1200", "\"pressure_hpa\"", "[sky]"}},
        {"[sky]\npressure_hpa = nan\n", {"a finite number", "\"pressure_hpa\""}},
        {"[sky]\ntemperature_c = 300\n", {"from -90 to 60", "\"temperature_c\"", "line 2"}},
        {"[sky]\ntemperature_c = \"warm\"\n", {"invalid type: string", "\"temperature_c\""}},
        {"[sky]\nut1_minus_utc_s = 1.5\n", {"from -1 to 1", "\"ut1_minus_utc_s\""}},
        {"sky = \"apparent\"\n", {"invalid type: string", "expected struct SkyConfig", "line 1"}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.toml);
        const auto result = parse_config(test_case.toml, "config.toml");
        ASSERT_TRUE(std::holds_alternative<ConfigError>(result));
        // A reference into result, valid for as long as result lives in this pass of the loop.
        const std::string& message = std::get<ConfigError>(result).message;
        for (const auto& fragment : test_case.fragments)
            EXPECT_NE(message.find(fragment), std::string::npos) << message;
        // Messages must stay on one line even where the parser's own error or the offending text
        // could bring in a line break.
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
    }
}

// load_config through the file system: a fresh directory, AMBRELIS_CONFIG set per test.
class LoadConfig : public ::testing::Test {
protected:
    // The directory name holds the process id and the test name, so test processes running side by
    // side do not share files.
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("ambrelis-config-test-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so whatever an earlier run left under the same name
        // is cleared first.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ::unsetenv(log::kLevelEnvVar);
        // Runs after the level variable is removed, so a level set in the caller's environment
        // cannot hide the INFO line that a test expects.
        log::init_from_env();
    }
    // The environment belongs to the whole process; a variable left set would reach the next test.
    void TearDown() override {
        ::unsetenv(kConfigEnvVar);
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const auto path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. Binary mode writes the bytes as given, including
        // those that are not UTF-8.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs load_config and returns what it logged.
    static std::string load(std::variant<Config, ConfigError>& result) {
        ::testing::internal::CaptureStdout();
        // The result goes out through the parameter because the return value carries the captured
        // text. No assertion stands between the start and the end of the capture, so it is always
        // closed.
        result = load_config();
        return ::testing::internal::GetCapturedStdout();
    }

    std::filesystem::path dir_;
};

// The paths are an absent file, a file in an absent directory and an empty path. None of them is
// an error.
TEST_F(LoadConfig, MissingFileGivesDefaultsAndOneInfoLine) {
    for (const std::string& path :
         {(dir_ / "absent.toml").string(), (dir_ / "no-dir" / "config.toml").string(), std::string()}) {
        SCOPED_TRACE(path);
        ::setenv(kConfigEnvVar, path.c_str(), 1);
        std::variant<Config, ConfigError> result;
        const std::string logged = load(result);
        ASSERT_TRUE(std::holds_alternative<Config>(result));
        EXPECT_EQ(std::get<Config>(result), default_config());
        // The trailing line break in the pattern shows that nothing follows the message on its
        // line.
        EXPECT_NE(logged.find(" INFO ambrelis_pi_kiosk: no config file — using defaults\n"), std::string::npos)
            << logged;
        // Exactly one line: neither a second message nor a warning goes with it.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    }
}

TEST_F(LoadConfig, DanglingLinkCountsAsMissing) {
    // Creating a link does not need its target to exist. The link itself is there, so a check that
    // did not follow it would find a file.
    std::filesystem::create_symlink(dir_ / "nowhere.toml", dir_ / "link.toml");
    ::setenv(kConfigEnvVar, (dir_ / "link.toml").c_str(), 1);
    std::variant<Config, ConfigError> result;
    EXPECT_NE(load(result).find("no config file"), std::string::npos);
    ASSERT_TRUE(std::holds_alternative<Config>(result));
}

TEST_F(LoadConfig, ReadsTheNamedFileSilently) {
    const auto path = write("kiosk.toml", "[server]\nmax_stars = 7\n");
    ::setenv(kConfigEnvVar, path.c_str(), 1);
    std::variant<Config, ConfigError> result;
    EXPECT_EQ(load(result), "");
    ASSERT_TRUE(std::holds_alternative<Config>(result));
    EXPECT_EQ(std::get<Config>(result).server.max_stars, 7u);

    ::setenv(kConfigEnvVar, write("empty.toml", "").c_str(), 1);
    // The same variant is used again. load_config assigns it anew, so the 7 from the first file
    // does not carry over.
    EXPECT_EQ(load(result), "");
    ASSERT_TRUE(std::holds_alternative<Config>(result));
    // An empty file gives the same values as a missing one, but without the log line.
    EXPECT_EQ(std::get<Config>(result), default_config());
}

TEST_F(LoadConfig, UnreadableContentIsAnError) {
    struct Case {
        std::filesystem::path path;
        std::string fragment;
    };
    // The files are written while this array is built, so they exist before the loop starts. In
    // the first text the byte E3 is followed by a plain "o", which is not a valid UTF-8 sequence.
    const Case cases[] = {
        {dir_, "Is a directory"},
        {write("latin1.toml", "[observer]\nname = \"S\xe3o Paulo\"\n"), "UTF-8"},
        {write("bad.toml", "[server]\nmax_stars = \"many\"\n"), "bad.toml"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.path);
        ::setenv(kConfigEnvVar, test_case.path.c_str(), 1);
        std::variant<Config, ConfigError> result;
        // Nothing is logged on a failure; the error reaches the caller only through the result.
        EXPECT_EQ(load(result), "");
        ASSERT_TRUE(std::holds_alternative<ConfigError>(result));
        EXPECT_NE(std::get<ConfigError>(result).message.find(test_case.fragment), std::string::npos)
            << std::get<ConfigError>(result).message;
    }
}

TEST_F(LoadConfig, NonUtf8VariableFallsBackToConfigTomlInTheWorkingDirectory) {
    write("config.toml", "[tle]\nrefresh_hours = 3\n");
    const auto previous = std::filesystem::current_path();
    // The working directory is shared by the whole process. It is put back before the assertions,
    // since a failed ASSERT leaves the function at once, and before TearDown removes the
    // directory.
    std::filesystem::current_path(dir_);
    ::setenv(kConfigEnvVar, "\xff\xfe.toml", 1);
    std::variant<Config, ConfigError> result;
    load(result);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(std::holds_alternative<Config>(result));
    // The default is 6, so 3 can only come from the file written above.
    EXPECT_EQ(std::get<Config>(result).tle.refresh_hours, 3u);
}

}  // namespace
}  // namespace ambrelis::kiosk
