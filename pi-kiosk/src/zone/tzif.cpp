/*
 * Turns the bytes of a TZif file into ZoneRules, or into a message saying why not. A cursor moves
 * once through the bytes: the first header serves only to skip the 32-bit block, the second one
 * sizes the 64-bit block that is read, and the footer follows directly after it. The order of
 * reads is therefore the file layout itself, and a step left out or swapped would misread what
 * comes after.
 */
#include "zone/tzif.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "files/whole_file.hpp"

namespace ambrelis::kiosk::zone {
namespace {

struct Counts {
    std::uint32_t isut, isstd, leap, time, type, chars;
};

class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    // The methods below advance without checking, so `has` must come first. The subtraction relies
    // on the position never passing the end.
    bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
    std::uint64_t big_endian(std::size_t n) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[pos_ + i]);
        pos_ += n;
        return value;
    }
    std::string_view take(std::size_t n) {
        const std::string_view piece = bytes_.substr(pos_, n);
        pos_ += n;
        return piece;
    }
    void skip(std::size_t n) { pos_ += n; }
    std::string_view rest() const { return bytes_.substr(pos_); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// The 44-byte header: magic, version, 15 unused bytes, six counts.
std::optional<Counts> header(Bytes& in, char& version) {
    if (!in.has(44) || in.take(4) != "TZif") return std::nullopt;
    version = in.take(1)[0];
    in.skip(15);
    // Filled by separate statements in the order of the file; moving one would swap counts.
    Counts c{};
    c.isut = static_cast<std::uint32_t>(in.big_endian(4));
    c.isstd = static_cast<std::uint32_t>(in.big_endian(4));
    c.leap = static_cast<std::uint32_t>(in.big_endian(4));
    c.time = static_cast<std::uint32_t>(in.big_endian(4));
    c.type = static_cast<std::uint32_t>(in.big_endian(4));
    c.chars = static_cast<std::uint32_t>(in.big_endian(4));
    return c;
}

std::size_t block_size(const Counts& c, std::size_t time_size) {
    // Per transition a time and a one-byte type index, per type six bytes, per leap second a time
    // and a four-byte correction. Two transitions, one type and four characters take 8 + 2 + 6 + 4
    // = 20 bytes with 4-byte times, 28 with 8-byte ones.
    return std::size_t{c.time} * time_size + c.time + std::size_t{c.type} * 6 + c.chars +
           std::size_t{c.leap} * (time_size + 4) + c.isstd + c.isut;
}

}  // namespace

std::variant<ZoneRules, std::string> parse_tzif(std::string name, std::string_view bytes) {
    Bytes in(bytes);
    char version = 0;
    const std::optional<Counts> v1 = header(in, version);
    if (!v1) return std::string("not a TZif file");
    // The version is an ASCII digit, or a zero byte in version 1, which also compares below '2'.
    if (version < '2') return std::string("TZif version 1 (no 64-bit data)");
    if (!in.has(block_size(*v1, 4))) return std::string("TZif file cut short");
    in.skip(block_size(*v1, 4));
    char version2 = 0;
    const std::optional<Counts> c = header(in, version2);
    // At least one type is needed because type 0 supplies the initial offset at the end. The size
    // check covers the whole block, so the reads up to the footer do not check again.
    if (!c || c->type == 0 || !in.has(block_size(*c, 8))) return std::string("TZif 64-bit data missing or cut short");

    std::vector<std::int64_t> transitions(c->time);
    for (auto& t : transitions) t = static_cast<std::int64_t>(in.big_endian(8));
    std::vector<std::uint8_t> type_of(c->time);
    for (auto& i : type_of) i = static_cast<std::uint8_t>(in.big_endian(1));
    std::vector<std::int32_t> type_offsets(c->type);
    for (auto& offset : type_offsets) {
        // Narrowed to 32 bits before it becomes signed, so FFFFB9B0 turns into -18000 and not into
        // a large positive number.
        offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.big_endian(4)));
        in.skip(2);  // is-DST flag, abbreviation index
    }
    // Nothing here is used, but the cursor has to pass it to reach the footer; 12 is an 8-byte
    // time plus the 4-byte correction.
    in.skip(c->chars + std::size_t{c->leap} * 12 + c->isstd + c->isut);

    std::vector<std::int32_t> offsets;
    offsets.reserve(type_of.size());
    for (std::uint8_t i : type_of) {
        if (i >= type_offsets.size()) return std::string("TZif transition names no local time type");
        offsets.push_back(type_offsets[i]);
    }
    for (std::size_t i = 1; i < transitions.size(); ++i) {
        // ZoneRules finds an offset by binary search, which needs ascending times; equal ones are
        // refused as well.
        if (transitions[i] <= transitions[i - 1]) return std::string("TZif transitions out of order");
    }

    // The footer: "\n<POSIX TZ>\n"; empty means no rule beyond the last transition.
    std::optional<PosixTz> footer;
    const std::string_view rest = in.rest();
    // Without a leading newline the file counts as having no rule, which is not an error.
    if (rest.size() >= 2 && rest.front() == '\n') {
        const std::size_t end = rest.find('\n', 1);
        if (end == std::string_view::npos) return std::string("TZif footer not terminated");
        const std::string_view text = rest.substr(1, end - 1);
        if (!text.empty()) {
            footer = parse_posix_tz(text);
            if (!footer) return "TZif footer not understood: " + std::string(text);
        }
    }
    // Type 0 applies to instants before the first transition.
    return ZoneRules(std::move(name), type_offsets[0], std::move(transitions), std::move(offsets), std::move(footer));
}

std::variant<ZoneRules, std::string> read_zone(const std::string& name, const std::filesystem::path& zoneinfo_dir) {
    auto bytes = read_whole_file(zoneinfo_dir / name);
    // A read failure is prefixed with the zone name; parse messages are passed on as they are.
    if (auto* error = std::get_if<FileError>(&bytes)) return name + ": " + error->message();
    return parse_tzif(name, std::get<std::string>(bytes));
}

}  // namespace ambrelis::kiosk::zone
