#pragma once
// Reading the test data files: lines without their endings (LF or CRLF).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ambrelis/sgp4/element_set.hpp"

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

inline std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

struct ThreeLineSet {
    std::string name;  // trimmed
    std::string line1;
    std::string line2;
};

// Three-line sets, as the catalogue download serves them; blank lines are dropped.
inline std::vector<ThreeLineSet> read_three_line_sets(const std::string& file_name) {
    std::vector<std::string> lines;
    for (const std::string& line : read_lines(file_name)) {
        if (!trim(line).empty()) lines.push_back(line);
    }
    std::vector<ThreeLineSet> sets;
    for (std::size_t i = 0; i + 2 < lines.size(); i += 3) sets.push_back({trim(lines[i]), lines[i + 1], lines[i + 2]});
    return sets;
}

// One element set of the published verification run with its time span (minutes since epoch).
struct VerificationCase {
    std::string line1;
    std::string line2;  // the first 69 characters only
    double start_min, stop_min, step_min;
};

inline std::vector<VerificationCase> read_verification_cases() {
    std::vector<VerificationCase> cases;
    std::string pending_line1;
    for (const std::string& line : read_lines("SGP4-VER.TLE")) {
        if (line.starts_with("1 ")) {
            pending_line1 = line;
        } else if (line.starts_with("2 ")) {
            VerificationCase c{pending_line1, line.substr(0, 69), 0, 0, 0};
            std::istringstream extra(line.substr(69));
            extra >> c.start_min >> c.stop_min >> c.step_min;
            cases.push_back(c);
        }
    }
    return cases;
}

}  // namespace ambrelis::sgp4::testing
