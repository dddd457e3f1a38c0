#pragma once
// The files of tests/data, for every test binary.

#include <string>

namespace ambrelis::test_support {

// The path of a file of tests/data ("visual.tle" -> ".../tests/data/visual.tle").
std::string test_data_path(const std::string& file_name);

// The whole file, byte for byte. Throws std::runtime_error when it cannot be read, so a missing
// file fails the test that needs it with its name.
std::string read_test_data(const std::string& file_name);

}  // namespace ambrelis::test_support
