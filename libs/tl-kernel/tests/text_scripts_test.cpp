// The scripts each font draws. For a Cyrillic, a Greek, a Vietnamese and a Latin Extended line,
// every character that the font's own files map (Debian's file, or every subset its fontsource
// package ships, read by font_coverage.py with fontTools, not through the embedded file) must
// draw in the embedded font, and every character they do not map must be refused as the text
// shape refuses a line it cannot draw; a whole line builds when the font covers any of it.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/shapes.hpp"

namespace tl::kernel::tests {
namespace {

struct ScriptLine {
    const char* script;
    const char* text;
};

constexpr ScriptLine script_lines[] = {
    {"Cyrillic", "Привет Ёжик"},
    {"Greek", "Γειά σου κόσμε Ωραία"},
    {"Vietnamese", "Tiếng Việt: phở, đường, Ưu"},
    {"Latin Extended", "Łódź Ærø Şişli Ħamrun ŉ"},
};

constexpr std::string_view fonts[] = {"sans", "serif", "mono", "rounded", "stencil", "script"};

// The font's own coverage of each line: for every font, one list per line of [character,
// covered] pairs.
const json::Value& coverage() {
    static const json::Value value = [] {
        std::string command = "/usr/bin/python3 '" QM_SOURCE_DIR "/libs/tl-kernel/tests/font_coverage.py' '" QM_SOURCE_DIR
                              "/libs/tl-kernel/fonts/fonts.def' '" QM_DEJAVU_DIR "' '" QM_SOURCE_DIR
                              "/libs/tl-kernel/fonts/node_modules/@fontsource'";
        for (const ScriptLine& line : script_lines) command += " '" + std::string(line.text) + "'";
        return script_json(command);
    }();
    return value;
}

std::expected<solid::Solid, std::string> build_text(std::string_view text, std::string_view font) {
    std::string shape = R"({"kind":"text","size":10,"depth":2,"font":")" + std::string(font) + R"(","text":)";
    json::write_string(shape, text);
    return parse_shape(parse(shape + "}"));
}

class FontScripts : public ::testing::TestWithParam<std::string_view> {};

TEST_P(FontScripts, DrawWhatTheFontCovers) {
    const std::string_view font = GetParam();
    ASSERT_TRUE(coverage().is_object());
    const json::Value* lines = coverage().find(font);
    ASSERT_NE(lines, nullptr) << font;
    ASSERT_EQ(lines->as_array().size(), std::size(script_lines));
    for (std::size_t i = 0; i < std::size(script_lines); ++i) {
        const ScriptLine& line = script_lines[i];
        std::size_t drawn = 0;
        for (const json::Value& pair : lines->as_array()[i].as_array()) {
            const std::string character = pair.as_array()[0].as_string();
            const bool covered = pair.as_array()[1].as_bool();
            auto solid = build_text(character, font);
            if (covered) {
                ++drawn;
                EXPECT_TRUE(solid && solid->volume() > 0)
                    << font << ", " << line.script << ": " << character << " does not draw"
                    << (solid ? "" : ": " + solid.error());
            } else {
                EXPECT_FALSE(solid) << font << ", " << line.script << ": " << character
                                    << " draws, where the font's files have no glyph for it";
                if (!solid) {
                    EXPECT_EQ(solid.error(), "the text produced no printable glyphs");
                }
            }
        }
        auto whole = build_text(line.text, font);
        if (drawn > 0) {
            EXPECT_TRUE(whole) << font << ", " << line.script << ": " << whole.error();
        } else {
            ASSERT_FALSE(whole) << font << ", " << line.script;
            EXPECT_EQ(whole.error(), "the text produced no printable glyphs");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFont, FontScripts, ::testing::ValuesIn(fonts),
                         [](const auto& info) { return std::string(info.param); });

// The reading of the fonts' own files finds what they hold: the lines of the faces that draw
// them, and none of a script a face leaves out.
TEST(FontScripts, CoverageIsReadFromTheFontsOwnFiles) {
    ASSERT_TRUE(coverage().is_object());
    auto count = [](std::string_view font, std::size_t line) {
        std::size_t n = 0;
        for (const json::Value& pair : coverage().find(font)->as_array()[line].as_array())
            n += pair.as_array()[1].as_bool();
        return n;
    };
    for (std::string_view font : fonts) ASSERT_NE(coverage().find(font), nullptr) << font;
    EXPECT_EQ(count("rounded", 0), 10u);  // Nunito Black: Cyrillic
    EXPECT_EQ(count("script", 0), 10u);   // Pacifico: Cyrillic
    EXPECT_EQ(count("stencil", 0), 0u);   // Saira Stencil One: Latin and Vietnamese only
    EXPECT_EQ(count("stencil", 1), 0u);
    EXPECT_EQ(count("sans", 1), 17u);
}

}  // namespace
}  // namespace tl::kernel::tests
