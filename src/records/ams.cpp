// The AMS records: reading, the tray and layout checks with their sentences, and the writers.
#include <fmt/format.h>

#include "table.hpp"
#include "writing.hpp"
#include "tl-base/text.hpp"

namespace quillmere::records {

// One unit whose slots are all empty. The parentheses matter: they ask for `trays_per_unit` empty
// slots, not for a list holding that number.
std::vector<AmsUnit> default_units() {
    return {AmsUnit(trays_per_unit)};
}

std::expected<Tray, std::string> Tray::from_value(const tl::json::Value& value) {
    return read::read_tree<Tray>(value);
}

std::expected<Ams, std::string> Ams::from_value(const tl::json::Value& value) {
    return read::read_tree<Ams>(value);
}

// A list has no record type of its own, so its form reader is called directly instead of through
// `read_tree`. On failure the spools already read are dropped and only the message is passed on.
std::expected<std::vector<SpoolRequest>, std::string> spools_from_value(
    const tl::json::Value& value) {
    std::vector<SpoolRequest> out;
    auto done = read::FormReader<List<Record<SpoolRequest>>>::read(value, out, read::Mode::Tree);
    if (!done) return std::unexpected(std::move(done.error().message));
    return out;
}

namespace {

// Decodes one scalar value of valid UTF-8 at `i`, advancing past it.
char32_t next_scalar(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. This holds only for valid UTF-8, since a stray continuation byte would count
    // as the start of a pair.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Shifting 0x7F by the length leaves the payload bits of the lead byte: 0x1F for two bytes,
    // 0x0F for three, 0x07 for four. Each later byte then adds six bits.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < s.size(); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Advances by the full length even when the text ends early, so `i` can pass the end; the
    // caller limits its substring for that reason.
    i += length;
    return c;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Tidies a label in one pass: blanks at both ends go, and each inner run of white space becomes
// one space. "  PLA   Basic " becomes "PLA Basic", which counts as 9 characters. An absent label
// and one of blanks alone both give none.
std::expected<std::optional<std::string>, std::string> clean_label(
    const std::optional<std::string>& value, std::string_view what, std::size_t limit) {
    if (!value) return std::nullopt;
    const std::string_view text = *value;
    std::string out;
    std::size_t scalars = 0;
    bool blank_pending = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next_scalar(text, i);
        if (tl::text::is_white_space(c)) {
            // A blank is only remembered here and written when a visible character follows, which
            // drops trailing blanks; with nothing written yet it is not even remembered, which
            // drops leading ones.
            blank_pending = !out.empty();
            continue;
        }
        if (blank_pending) {
            out += ' ';
            ++scalars;
            blank_pending = false;
        }
        out.append(text.substr(start, std::min(i, text.size()) - start));
        ++scalars;
    }
    // The limit applies to the tidied text and counts Unicode scalars, not bytes, so surplus
    // blanks and multi-byte letters do not use it up.
    if (scalars > limit)
        return std::unexpected(fmt::format("{} can have at most {} characters.", what, limit));
    if (out.empty()) return std::nullopt;
    return out;
}

// Returns a normalised copy and leaves the input alone. Surrounding blanks and any number of
// leading `#` are accepted: " ##1a2b3c" becomes "#1A2B3C". The first failure, in the order color,
// material, name, is the one reported.
std::expected<Tray, std::string> Tray::check(const Tray& tray) {
    std::string_view digits = tl::text::trim(tray.color);
    while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), is_hex)) {
        return std::unexpected(fmt::format("`{}` is not a color like #1A2B3C.", tray.color));
    }
    Tray out;
    out.color = "#";
    for (const char c : digits) {
        out.color += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    auto material = clean_label(tray.material, "A material", max_material_chars);
    if (!material) return std::unexpected(std::move(material.error()));
    auto name = clean_label(tray.name, "A filament name", max_filament_name_chars);
    if (!name) return std::unexpected(std::move(name.error()));
    out.material = std::move(*material);
    out.name = std::move(*name);
    return out;
}

std::expected<Ams, std::string> Ams::check(const Ams& ams) {
    if (ams.units.size() > max_ams_units) return std::unexpected("Use at most 4 AMS units.");
    Ams out;
    // Removes any units a fresh Ams starts with, so that only checked ones are in the result.
    out.units.clear();
    for (const AmsUnit& unit : ams.units) {
        if (unit.size() > trays_per_unit) return std::unexpected("An AMS unit has 4 trays.");
        AmsUnit& checked = out.units.emplace_back();
        for (const auto& slot : unit) {
            if (!slot) {
                checked.emplace_back();
                continue;
            }
            auto tray = Tray::check(*slot);
            if (!tray) return std::unexpected(std::move(tray.error()));
            checked.emplace_back(std::move(*tray));
        }
        // Pads a short unit with empty slots, so every checked unit has exactly `trays_per_unit`;
        // two given trays keep positions 0 and 1.
        checked.resize(trays_per_unit);
    }
    // A layout without units is not an error; it becomes one empty unit.
    if (out.units.empty()) out.units = default_units();
    if (ams.external) {
        auto tray = Tray::check(*ams.external);
        if (!tray) return std::unexpected(std::move(tray.error()));
        out.external = std::move(*tray);
    }
    return out;
}

void Tray::write(std::string& out) const {
    write::record(out, *this);
}

void Ams::write(std::string& out) const {
    write::record(out, *this);
}

std::string Ams::to_json() const {
    return write::record(*this);
}

}  // namespace quillmere::records
