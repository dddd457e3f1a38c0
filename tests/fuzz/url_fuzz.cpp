// Request targets: the split into path and query, percent-decoding and query pairs.
//
// Properties: path and query are parts of the target (or the path is "/"), the path starts with
// "/" for targets that do; decoding never lengthens the text and undoes percent-encoding of every
// byte; query pairs are no more than the pieces between "&".

#include <algorithm>
#include <string>

#include "fuzz_check.hpp"
#include "http/url.hpp"

using namespace ambrelis;

namespace {

std::string percent_encode_all(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target = fuzz::as_text(data, size);

    const kiosk::http::Target split = kiosk::http::split_target(target);
    FUZZ_CHECK(split.path == "/" || fuzz::is_within(split.path, target));
    FUZZ_CHECK(split.query.empty() || fuzz::is_within(split.query, target));
    FUZZ_CHECK(split.has_query || split.query.empty());
    FUZZ_CHECK(split.path.find('?') == std::string_view::npos);
    if (target.starts_with('/')) FUZZ_CHECK(split.path.starts_with('/'));

    const std::string decoded = kiosk::http::percent_decode(target);
    FUZZ_CHECK(decoded.size() <= target.size());
    if (target.find('%') == std::string_view::npos) FUZZ_CHECK(decoded == target);
    FUZZ_CHECK(kiosk::http::percent_decode(percent_encode_all(target)) == target);

    const auto pairs = kiosk::http::decode_query(target);
    FUZZ_CHECK(pairs.size() <= static_cast<std::size_t>(std::count(target.begin(), target.end(), '&')) + 1);
    for (const auto& [key, value] : pairs) FUZZ_CHECK(key.size() + value.size() <= target.size());
    return 0;
}
