/*
 * Turns the bytes of a material library into entries of a name table that several libraries can
 * fill in turn, and supplies the name cleaning that the OBJ reader uses too, so that names from
 * both sides compare equal. The reading goes line by line and keeps a pointer to the material
 * being defined: newmtl moves it, kd and map_kd write through it. Lines that can't be read are
 * passed over, so there is no failure to report.
 */
#include <algorithm>
#include <cmath>

#include "number.hpp"
#include "obj_internal.hpp"
#include "tl-base/text.hpp"
#include "unicode_words.hpp"

namespace tl::formats::detail {
namespace {

// `lower_word` has to be lower case already; only the ASCII letters of `keyword` are folded.
bool keyword_is(std::string_view keyword, std::string_view lower_word) {
    if (keyword.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        char c = keyword[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

// NaN is caught first because std::clamp would hand it on, and its conversion to an integer is
// undefined. Infinities clamp to 0 or 255; 0.5 becomes 127.5 and rounds to 128.
std::uint8_t colour_byte(float c) {
    if (std::isnan(c)) return 0;
    const double clamped = std::clamp(static_cast<double>(c), 0.0, 1.0);
    return static_cast<std::uint8_t>(std::round(clamped * 255.0));
}

// Up to `limit` words of `text` split at ASCII white space.
std::size_t ascii_words(std::string_view text, std::string_view* out, std::size_t limit) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < limit) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        out[count++] = text.substr(start, i - start);
    }
    return count;
}

}  // namespace

std::string normalise_name(std::string_view bytes) {
    const std::string text = tl::text::from_utf8_lossy(bytes);
    WordCursor words(text);
    std::string out;
    for (std::string_view w = words.next(); !w.empty(); w = words.next()) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

void read_mtl(std::string_view bytes, MtlTable& table) {
    MtlDefinition* current = nullptr;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = trim_ascii(bytes.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        std::size_t k = 0;
        while (k < line.size() && !is_ascii_space(line[k])) ++k;
        const std::string_view keyword = line.substr(0, k);
        const std::string_view rest = trim_ascii(line.substr(k));
        if (keyword_is(keyword, "newmtl")) {
            std::string name = normalise_name(rest);
            // Pointers into the table stay valid only until the next insertion, which is here.
            if (table.contains(name)) {
                // With no current material, the kd and map_kd lines under a repeated name are
                // ignored and the first definition stays as it was.
                current = nullptr;
            } else {
                // The size before the insertion is the next free number, so numbering runs on
                // across libraries read into one table.
                const auto number = static_cast<std::uint32_t>(table.size());
                current = &table.emplace(std::move(name), MtlDefinition{number, std::nullopt, false}).first->second;
            }
        } else if (current && keyword_is(keyword, "kd")) {
            std::string_view words[3];
            const std::size_t n = ascii_words(rest, words, 3);
            float values[3];
            bool readable = true;
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = parse_f32(words[i]);
                if (!v) readable = false;
                else values[i] = *v;
            }
            // One unreadable word discards the whole line, before its unset slot in `values` could
            // be read.
            if (!readable) continue;
            // One value is a grey and three are red, green and blue; none or two leave the colour
            // as it was.
            if (n == 1) {
                const std::uint8_t g = colour_byte(values[0]);
                current->color = tl::model::Rgb{g, g, g};
            } else if (n == 3) {
                current->color = tl::model::Rgb{colour_byte(values[0]), colour_byte(values[1]), colour_byte(values[2])};
            }
        } else if (current && keyword_is(keyword, "map_kd")) {
            current->textured = true;
        }
    }
}

}  // namespace tl::formats::detail
