// The font registry and the FreeType side of reading a font.
//
// A FreeType face is not safe to use from two threads at once (loading a glyph moves its
// stream and overwrites its glyph slot), so every thread opens its own face of each font it
// reads, under a library of its own, and keeps them until it ends. The faces read the embedded
// bytes in place; a `Font` itself holds only facts read once, and is shared freely.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shapes/font_files.hpp"
#include "tl-kernel/fonts.hpp"
#include "tl-kernel/text.hpp"

namespace tl::kernel {
namespace {

struct FontName {
    std::string_view name, face;
};

constexpr FontName font_names[] = {
#define QM_FONT(name, face, origin, source) {#name, face},
#include "../../fonts/fonts.def"
#undef QM_FONT
};
constexpr std::size_t font_count = std::size(font_names);

// The faces this thread has opened, by the serial number of their font.
class ThreadFaces {
  public:
    ThreadFaces() = default;
    ThreadFaces(const ThreadFaces&) = delete;
    ThreadFaces& operator=(const ThreadFaces&) = delete;
    ~ThreadFaces() {
        for (auto& entry : faces_) FT_Done_Face(entry.second);
        if (library_) FT_Done_FreeType(library_);
    }

    // The face, opened on first use; null when FreeType cannot read the data.
    FT_Face face(const FontFile& file, std::uint64_t serial) {
        for (auto& entry : faces_)
            if (entry.first == serial) return entry.second;
        if (!library_ && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return nullptr;
        }
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library_, file.data.data(), static_cast<FT_Long>(file.data.size()),
                               0, &face) != 0)
            return nullptr;
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);  // none: every character lacks a glyph
        faces_.emplace_back(serial, face);
        return face;
    }

  private:
    FT_Library library_ = nullptr;
    std::vector<std::pair<std::uint64_t, FT_Face>> faces_;
};

thread_local ThreadFaces thread_faces;
std::atomic<std::uint64_t> next_serial{1};

constexpr FT_Int32 unscaled = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// The top of a glyph's outline box, when it has an outline.
std::optional<double> outline_top(FT_Face face, FT_UInt glyph) {
    if (glyph == 0 || FT_Load_Glyph(face, glyph, unscaled) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return std::nullopt;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    return static_cast<double>(box.yMax);
}

OutlineCollector::Point point(const FT_Vector* v) {
    return {static_cast<double>(v->x), static_cast<double>(v->y)};
}

OutlineCollector& sink(void* user) {
    return *static_cast<OutlineCollector*>(user);
}

const FT_Outline_Funcs outline_funcs = {
    [](const FT_Vector* to, void* user) {
        sink(user).move_to(point(to));
        return 0;
    },
    [](const FT_Vector* to, void* user) {
        sink(user).line_to(point(to));
        return 0;
    },
    [](const FT_Vector* control, const FT_Vector* to, void* user) {
        sink(user).quad_to(point(control), point(to));
        return 0;
    },
    [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        sink(user).cubic_to(point(c1), point(c2), point(to));
        return 0;
    },
    0,
    0,
};

struct Registry {
    std::array<FontFile, font_count> files;
    std::array<std::optional<Font>, font_count> fonts;
};

// Built on first use, once for the process (a function-local static: the first caller builds,
// the others wait); read-only afterwards.
const Registry& load_font_registry() {
    static const Registry registry = [] {
        Registry r;
        for (std::size_t i = 0; i < font_count; ++i) {
            r.files[i] = {font_names[i].name, font_names[i].face, detail::embedded_font_files[i]};
            r.fonts[i] = Font::parse(r.files[i]);
        }
        return r;
    }();
    return registry;
}

}  // namespace

std::span<const FontFile> embedded_fonts() {
    return load_font_registry().files;
}

std::optional<Font> Font::parse(const FontFile& file) {
    Font font(file, next_serial.fetch_add(1, std::memory_order_relaxed));
    const FT_Face face = thread_faces.face(file, font.serial_);
    if (!face || !FT_IS_SFNT(face)) return std::nullopt;
    font.glyph_count_ = static_cast<std::uint16_t>(std::min<FT_Long>(face->num_glyphs, 65535));
    font.units_per_em_ = face->units_per_EM;
    font.kern_ = KernTable(sfnt_table(file.data, "kern"));

    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->version >= 2 &&
        sfnt_table(file.data, "OS/2").size() >= 90 && os2->sCapHeight > 0) {
        font.reference_height_ = os2->sCapHeight;
    } else if (auto top = outline_top(face, FT_Get_Char_Index(face, 'H'))) {
        font.reference_height_ = *top;
    } else {
        font.reference_height_ = 0.7 * font.units_per_em_;
    }
    return font;
}

namespace {

FT_Face face_of(const FontFile& file, std::uint64_t serial) {
    const FT_Face face = thread_faces.face(file, serial);
    // The same bytes opened before on another thread; only a failed allocation gets here.
    if (!face) throw std::runtime_error("FreeType could not open the font " + std::string(file.name));
    return face;
}

}  // namespace

std::uint16_t Font::glyph(char32_t c) const {
    const FT_UInt id = FT_Get_Char_Index(face_of(file_, serial_), c);
    return id <= 0xFFFF ? static_cast<std::uint16_t>(id) : 0;
}

double Font::advance(std::uint16_t glyph) const {
    if (glyph >= glyph_count_) return 0;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_of(file_, serial_), glyph, unscaled, &advance) != 0) return 0;
    return static_cast<double>(advance);
}

void Font::walk_outline(std::uint16_t glyph, OutlineCollector& collector) const {
    const FT_Face face = face_of(file_, serial_);
    if (FT_Load_Glyph(face, glyph, unscaled) != 0) return;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    FT_Outline_Decompose(&face->glyph->outline, &outline_funcs, &collector);
}

const Font* find_font(std::string_view name) {
    const Registry& registry = load_font_registry();
    for (std::size_t i = 0; i < font_count; ++i)
        if (registry.files[i].name == name) return registry.fonts[i] ? &*registry.fonts[i] : nullptr;
    return nullptr;
}

bool is_font_name(std::string_view name) {
    return std::ranges::any_of(font_names, [&](const FontName& font) { return font.name == name; });
}

std::string unknown_font_message(std::string_view name) {
    std::string message = "unknown font ";
    message.append(name).append(": use ");
    for (std::size_t i = 0; i < font_count; ++i) {
        if (i) message.append(i + 1 == font_count ? " or " : ", ");
        message.append(font_names[i].name);
    }
    return message;
}

}  // namespace tl::kernel
