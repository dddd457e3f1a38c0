/*
 * Builds paths under AMBRELIS_TESTDATA_DIR and loads test files from there.
 */
#include "support/test_data.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ambrelis::test_support {

std::string test_data_path(const std::string& file_name) {
    return std::string(AMBRELIS_TESTDATA_DIR) + "/" + file_name;
}

std::string read_test_data(const std::string& file_name) {
    std::ifstream in(test_data_path(file_name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test data " + file_name);
    std::ostringstream text;
    // For an empty file this sets failbit on text, but str() still returns an empty string.
    text << in.rdbuf();
    return text.str();
}

}  // namespace ambrelis::test_support
