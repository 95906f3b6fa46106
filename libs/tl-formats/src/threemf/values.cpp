// Single values of a 3MF package: part names, whole numbers, units, colour texts, paint trees
// and slicer part kinds.
#include <algorithm>
#include <utility>
#include <vector>

#include "tl-base/text.hpp"
#include "tl-formats/hex_color.hpp"
#include "tl-formats/threemf.hpp"

namespace tl::formats {
// Trims, then decides by length: seven characters go to parse_color whole, nine lose their last
// two first, and any other length gives nullopt.
std::optional<tl::model::Rgb> parse_hex_color(std::string_view text) {
    text = tl::text::trim(text);
    // The lengths below count bytes, so without this test a multi-byte character could make a
    // shorter text measure seven or nine.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return std::nullopt;
    }
    if (text.size() == 7) return tl::model::parse_color(text);
    if (text.size() == 9) {
        // The two extra digits are dropped, yet still checked: "#FF0000ZZ" is refused instead of
        // being read as "#FF0000".
        if (tl::text::hex_digit_value(text[7]) < 0 || tl::text::hex_digit_value(text[8]) < 0) return std::nullopt;
        return tl::model::parse_color(text.substr(0, 7));
    }
    return std::nullopt;
}

// The longer colour list sets the number of entries; types past that end are ignored. With
// extruder colours {"bad", "#00FF00"} and filament colours {"#FF0000"}, entry 0 falls back to
// "#FF0000" and entry 1 takes "#00FF00".
std::vector<FilamentEntry> filament_entries_from_settings(
    const std::vector<std::string>& extruder_colors, const std::vector<std::string>& filament_colors,
    const std::vector<std::string>& filament_types) {
    const std::size_t n = std::max(extruder_colors.size(), filament_colors.size());
    std::vector<FilamentEntry> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i < extruder_colors.size()) out[i].color = parse_hex_color(extruder_colors[i]);
        if (!out[i].color && i < filament_colors.size())
            out[i].color = parse_hex_color(filament_colors[i]);
        // Trimming serves the blank test alone; the type is stored with its spaces as given.
        if (i < filament_types.size() && !tl::text::trim(filament_types[i]).empty())
            out[i].material = filament_types[i];
    }
    return out;
}

// Brings different spellings of a part name to one form, so that they can be compared as plain
// strings: "/3D/My%20Model.model" becomes "3d/my model.model".
std::string normalize_part_name(std::string_view name) {
    name = tl::text::trim(name);
    std::size_t start = 0;
    while (start < name.size() && (name[start] == '/' || name[start] == '\\')) ++start;
    std::string bytes;
    bytes.reserve(name.size() - start);
    for (std::size_t i = start; i < name.size(); ++i) {
        const char c = name[i];
        // A '%' without two hexadecimal digits after it is kept as an ordinary character, as in
        // "a%2".
        if (c == '%' && i + 2 < name.size() && tl::text::hex_digit_value(name[i + 1]) >= 0 && tl::text::hex_digit_value(name[i + 2]) >= 0) {
            // A decoded byte is not looked at again, so "%2541" gives "%41" and not "A".
            bytes.push_back(static_cast<char>(tl::text::hex_digit_value(name[i + 1]) * 16 + tl::text::hex_digit_value(name[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c == '\\' ? '/' : c);
        }
    }
    // The text is read as UTF-8 after the whole name is decoded, because one character may be
    // spread over several escapes: "%C3%A9" is a single letter.
    return tl::text::lower_case(tl::text::from_utf8_lossy(bytes));
}

// Accepts decimal digits with an optional single '+', so "+7" gives 7, while "-1", "1.5" and blank
// text give nullopt.
std::optional<std::uint32_t> parse_index(std::string_view text) {
    // Most indices are bare digits, with no space to trim.
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || !digit(text.front()) || !digit(text.back())) text = tl::text::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit value from overflowing however long the text
        // is. 4294967295 still passes and 4294967296 does not.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The number in each entry is the length of the unit in millimetres. Names are matched with their
// case, so "Inch" is not found in the table.
UnitScale unit_scale(std::string_view text) {
    static constexpr std::pair<std::string_view, UnitScale> units[] = {
        {"micron", {"microns", 0.001}}, {"centimeter", {"centimeters", 10.0}},
        {"inch", {"inches", 25.4}},     {"foot", {"feet", 304.8}},
        {"meter", {"meters", 1000.0}},
    };
    text = tl::text::trim(text);
    for (const auto& [name, scale] : units) {
        if (text == name) return scale;
    }
    // An unknown unit is also taken as millimetres, but the last member is then false, which tells
    // it apart from blank text or a real "millimeter".
    return {"millimeters", 1.0, text.empty() || text == "millimeter"};
}

// Finds the state that covers the largest share of a triangle. The digits are read from the end as
// a depth-first tree: the low two bits of a digit tell how a piece is split, and on an unsplit
// piece the high two bits give its state. In "4882" the 2 splits in three, the 8s give state 2 a
// half and a quarter, the 4 gives state 1 a quarter, and the result is 2.
std::optional<std::uint32_t> decode_paint_state(std::string_view text, PaintVariant variant) {
    std::size_t pos = text.size();
    // The next unread digit, from the end; -1 when none is left or it is no hexadecimal digit.
    const auto next_digit = [&]() -> int {
        if (pos == 0) return -1;
        return tl::text::hex_digit_value(text[--pos]);
    };
    // Every painted triangle comes through here: the work lists are kept between calls on a
    // thread instead of allocated for each, and let go when a long tree has made them large.
    thread_local std::vector<double> fractions;
    thread_local std::vector<std::pair<std::uint32_t, double>> leaves;
    struct Release {
        // Runs on the early returns too. Swapping with an empty vector gives the memory back,
        // which clear() would not do.
        ~Release() {
            if (fractions.capacity() > 4096) std::vector<double>().swap(fractions);
            if (leaves.capacity() > 4096) std::vector<std::pair<std::uint32_t, double>>().swap(leaves);
        }
    } release;
    // Both lists must be reset here, as a call that returned early on bad text leaves its entries
    // behind.
    fractions.assign(1, 1.0);
    leaves.clear();
    while (!fractions.empty()) {
        const int c = next_digit();
        if (c < 0) return std::nullopt;
        const double f = fractions.back();
        fractions.pop_back();
        const int split = c % 4;
        const int high = c / 4;
        if (split != 0) {
            // The high bits of a split digit do not change the shares, so they are checked and
            // then ignored: 0 to 2 for a split in two or three, 0 for a split in four.
            if (high == 3 || (split == 3 && high != 0)) return std::nullopt;
            if (split == 1) {
                fractions.insert(fractions.end(), {f * 0.5, f * 0.5});
            } else if (split == 2) {
                // The half goes in last and is therefore popped first, so the digit read next
                // describes it.
                fractions.insert(fractions.end(), {f * 0.25, f * 0.25, f * 0.5});
            } else {
                fractions.insert(fractions.end(), {f * 0.25, f * 0.25, f * 0.25, f * 0.25});
            }
            continue;
        }
        std::uint32_t state = static_cast<std::uint32_t>(high);
        // High bits of 0 to 2 are the state itself; 3 says that more digits follow.
        if (high == 3) {
            int n = next_digit();
            if (n < 0) return std::nullopt;
            if (variant == PaintVariant::mmu_segmentation) {
                if (n != 14) {
                    state = 3 + static_cast<std::uint32_t>(n);
                } else {
                    const int lo = next_digit();
                    if (lo < 0) return std::nullopt;
                    const int hi = next_digit();
                    if (hi < 0) return std::nullopt;
                    // The low digit is read before the high one: "15EC" gives 17 + 5 + 16 * 1 =
                    // 38.
                    state = 17 + static_cast<std::uint32_t>(lo) + 16 * static_cast<std::uint32_t>(hi);
                }
            } else {
                // An F adds 15 and asks for another digit; the first digit below F ends the
                // number. "2FC" gives 3 + 15 + 2 = 20.
                while (n == 15) {
                    if (pos == 0 || state > 65'520) return std::nullopt;
                    state += 15;
                    n = next_digit();
                    if (n < 0) return std::nullopt;
                }
                state += static_cast<std::uint32_t>(n);
            }
        }
        leaves.emplace_back(state, f);
    }
    // Brings equal states together, so that the loop below can add up a state's shares in one run.
    std::sort(leaves.begin(), leaves.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::optional<std::uint32_t> best;
    // Below any possible total, so the first state is taken even if its share has shrunk to 0.
    double best_total = -1.0;
    for (std::size_t i = 0; i < leaves.size();) {
        double total = 0.0;
        std::size_t j = i;
        for (; j < leaves.size() && leaves[j].first == leaves[i].first; ++j) total += leaves[j].second;
        // The strict comparison lets the lowest state win a tie: "481" is half state 1 and half
        // state 2, and gives 1.
        if (total > best_total) {
            best_total = total;
            best = leaves[i].first;
        }
        i = j;
    }
    return best;
}

// Two spellings are known for each special kind, compared with their case. Other text, such as the
// "normal_part" that write_model_settings_config writes, means an ordinary part.
PartKind part_kind(std::string_view text) {
    text = tl::text::trim(text);
    if (text == "negative_part" || text == "NegativeVolume") return PartKind::negative;
    if (text == "modifier_part" || text == "ParameterModifier") return PartKind::modifier;
    if (text == "support_blocker" || text == "support_enforcer" || text == "SupportBlocker" ||
        text == "SupportEnforcer") {
        return PartKind::support;
    }
    return PartKind::part;
}

}  // namespace tl::formats
