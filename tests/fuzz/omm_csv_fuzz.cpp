// OMM records as CSV text, as a download delivers it: any bytes.
//
// Properties: those of omm_checks.hpp, the entries written back as JSON read by the JSON reader.

#include "fuzz_check.hpp"
#include "omm_checks.hpp"
#include "sky/omm_csv.hpp"
#include "sky/omm_json.hpp"

using namespace ambrelis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kiosk::ParsedTles parsed = kiosk::parse_omm_csv(fuzz::as_text(data, size));
    fuzz::check_entries(parsed);
    fuzz::check_same_entries(parsed, kiosk::parse_omm_json(fuzz::as_json(parsed)));
    return 0;
}
