/*
 * Builds a suggested file name by filtering the design name character by character, then adding an
 * ending that depends on the format.
 */
#include "export/default_name.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "tl-base/text.hpp"

namespace quillmere::exports {

namespace {

bool is_letter_or_digit(char32_t c) {
    // Setting bit 0x20 folds ASCII capitals onto small letters: 'Q' (0x51) becomes 'q' (0x71).
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    // Created on first use and kept. Without this locale only ASCII passes, so "Größe" would give
    // "Gre".
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return utf8 != locale_t(0) && iswalnum_l(static_cast<wint_t>(c), utf8);
}

}  // namespace

std::string default_export_name(std::string_view design_name, ExportFormat format) {
    std::string kept;
    std::size_t count = 0;
    for (char32_t c : tl::text::scalars(tl::text::from_utf8_lossy(design_name))) {
        if (count == 65) break;
        if (!(is_letter_or_digit(c) || c == U' ' || c == U'-' || c == U'_')) continue;
        tl::text::append_utf8(kept, c);
        ++count;
    }
    std::string stem(tl::text::trim(kept));
    if (stem.empty()) stem = "model";
    if (format == ExportFormat::stl_colors) return stem + " STL per color.zip";
    return stem + "." + std::string(format_extension(format));
}

}  // namespace quillmere::exports
