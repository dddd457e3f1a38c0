#pragma once
// Reading the test data files: lines without their endings (LF or CRLF).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ambrelis::sgp4::testing {

inline std::vector<std::string> read_lines(const std::string& file_name) {
    std::ifstream in(std::string(AMBRELIS_TESTDATA_DIR) + "/" + file_name, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace ambrelis::sgp4::testing
