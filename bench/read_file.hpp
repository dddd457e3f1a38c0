#pragma once
// The whole content of a file as text, for the benchmark programs; throws when it cannot be opened.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ambrelis::bench {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace ambrelis::bench
