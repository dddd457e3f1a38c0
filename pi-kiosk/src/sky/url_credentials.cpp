#include "sky/url_credentials.hpp"

namespace ambrelis::kiosk {

std::string url_without_credentials(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t authority_start = scheme_end + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    // The last "@" of the authority ends the user information (a password may hold an "@").
    const auto at = url.substr(authority_start, authority_end - authority_start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string shown(url.substr(0, authority_start));
    shown += url.substr(authority_start + at + 1);
    return shown;
}

}  // namespace ambrelis::kiosk
