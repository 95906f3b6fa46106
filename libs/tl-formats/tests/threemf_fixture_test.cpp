// Slicer-style packages written by threemf_fixtures.py (Bambu Studio, OrcaSlicer, PrusaSlicer,
// model parts spread through production paths), and 3MF files other programs wrote.
#include <filesystem>
#include "test-support/missing.hpp"
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "slicer_packages.hpp"
#include <fmt/format.h>

#include "tl-formats/stl.hpp"
#include "tl-formats/threemf.hpp"
#include "tools.hpp"

namespace tl::formats {
namespace {

using namespace testing;

// Checks what read_3mf makes of whole packages, from the bytes to palette, objects, parts, paint
// and notes. The Fixtures tests load prepared packages by name from the scratch directory through
// read; the OtherPrograms tests take an installed file or run a program to export one. Models that
// were read successfully also go through holds_reader_invariants before their details are
// compared. Filament numbers in the model are indexes into the palette from 0, while names and
// notes count from 1, so index 1 is "Filament 2".
class Fixtures : public SlicerPackages {
protected:
    // ASSERT_ macros need a function returning void, so this one records the failure with EXPECT_,
    // names the file and returns a default model. The caller's own checks then run on that model.
    static ImportedModel read(const std::string& name) {
        const auto bytes = read_file(*scratch_ / name);
        auto result = read_3mf(bytes);
        EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
        if (!result) return {};
        EXPECT_TRUE(holds_reader_invariants(*result));
        return std::move(*result);
    }
};

// Gives one line per palette entry in palette order, which matters because parts and paint refer
// to entries by position. The material is left off when unset: "#F2C230 Filament 1 PLA" but
// "#00A3A3 Color 1".
std::vector<std::string> colours_of(const ImportedModel& m) {
    std::vector<std::string> out;
    for (const auto& f : m.palette) out.push_back(f.color + " " + f.name + (f.material ? " " + *f.material : ""));
    return out;
}

// Both assembly tests expect the same model, so the expectations live here and the callers check
// just made_by. A failed ASSERT_ leaves this helper but not the calling test, so a check added
// after the call would still run.
void expect_bambu_assembly(const ImportedModel& m) {
    // The filaments' own colours, not the project's extruder colours #018001 and #FFFFFF.
    EXPECT_EQ(colours_of(m), (std::vector<std::string>{"#F2C230 Filament 1 PLA", "#2E6FD8 Filament 2 PETG",
                                                       "#D81E05 Filament 3 PLA"}));
    ASSERT_EQ(m.objects.size(), 2u);
    const auto& bracket = m.objects[0];
    EXPECT_EQ(bracket.name, "Bracket");
    // Plates count from 1, unlike filaments: the two objects are on plates 1 and 2.
    EXPECT_EQ(bracket.plate, 1u);
    ASSERT_EQ(bracket.parts.size(), 2u);
    EXPECT_EQ(bracket.parts[0].name, "Body");
    EXPECT_EQ(bracket.parts[0].filament, 1u);
    EXPECT_FALSE(bracket.parts[0].negative);
    EXPECT_EQ(bracket.parts[0].mesh.vertices[0], (tl::model::Vertex{100, 100, 0}));
    EXPECT_EQ(bracket.parts[1].name, "Bolt hole");
    EXPECT_EQ(bracket.parts[1].filament, 0u);
    // A negative part stays in the object as a flagged part; modifiers and support volumes are
    // dropped and show up in the notes instead.
    EXPECT_TRUE(bracket.parts[1].negative);
    const auto& painted = m.objects[1];
    EXPECT_EQ(painted.name, "Painted cube");
    EXPECT_EQ(painted.plate, 2u);
    ASSERT_EQ(painted.parts.size(), 1u);
    EXPECT_EQ(painted.parts[0].filament, 0u);
    // Paint has one entry per triangle, 12 for a cube. An entry is a palette index, or the
    // unpainted marker where the triangle has no colour of its own.
    std::vector<std::uint16_t> paint(12, unpainted);
    paint[1] = 1;
    paint[2] = 2;
    paint[3] = 2;  // filament 4 mixes 1 and 3 and shows as 3
    EXPECT_EQ(painted.parts[0].paint, paint);
    // Notes are compared word for word and in order, so rewording one in the reader means changing
    // it here too.
    EXPECT_EQ(m.notes, (std::vector<std::string>{
                           "This project has 2 plates; Quillmere imported the printable objects from all of them.",
                           "Skipped 1 modifier and 1 support enforcer or blocker, which only change slicer settings.",
                           "Filament 4 is a Bambu Studio color mix; it shows as filament 3, its main color."}));
}

TEST_F(Fixtures, BambuStudioAssembly) {
    const auto m = read("bambu_assembly.3mf");
    EXPECT_EQ(m.made_by, MadeBy::bambu_studio);
    expect_bambu_assembly(m);
}

TEST_F(Fixtures, OrcaSlicerAssemblyWithPaintColor) {
    const auto m = read("orca_assembly.3mf");
    EXPECT_EQ(m.made_by, MadeBy::orca_slicer);
    expect_bambu_assembly(m);
}

TEST_F(Fixtures, PrusaSlicerVolumeRanges) {
    const auto m = read("prusa_ranges.3mf");
    EXPECT_EQ(m.made_by, MadeBy::prusa_slicer);
    EXPECT_EQ(colours_of(m), (std::vector<std::string>{"#8E44AD Filament 1 PLA", "#3A9E4F Filament 2 PETG"}));
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0].name, "Three blocks");
    ASSERT_EQ(m.objects[0].parts.size(), 2u);
    EXPECT_EQ(m.objects[0].parts[0].name, "Left");
    EXPECT_EQ(m.objects[0].parts[0].filament, 0u);
    std::vector<std::uint16_t> paint(12, unpainted);
    // Index 1 is filament 2, painted on two triangles of a part whose own filament is index 0.
    paint[0] = paint[1] = 1;
    EXPECT_EQ(m.objects[0].parts[0].paint, paint);
    EXPECT_EQ(m.objects[0].parts[1].name, "Right");
    EXPECT_EQ(m.objects[0].parts[1].filament, 1u);
    // A box has eight corners, so a part that kept vertices from the other blocks would fail here.
    EXPECT_EQ(m.objects[0].parts[1].mesh.vertices.size(), 8u);
    // With a single kind of skipped volume the verb is singular, "changes"; the assembly note
    // lists two kinds and says "change".
    EXPECT_EQ(m.notes, std::vector<std::string>{"Skipped 1 modifier, which only changes slicer settings."});
}

TEST_F(Fixtures, ModelPartsThroughProductionPaths) {
    const auto m = read("production_parts.3mf");
    EXPECT_EQ(m.made_by, MadeBy::unknown);
    EXPECT_EQ(colours_of(m), (std::vector<std::string>{"#00A3A3 Color 1", "#F28C28 Sun"}));
    ASSERT_EQ(m.objects.size(), 2u);
    EXPECT_EQ(m.objects[0].name, "Pair");
    ASSERT_EQ(m.objects[0].parts.size(), 2u);
    EXPECT_EQ(m.objects[0].parts[0].name, "Teal");
    EXPECT_EQ(m.objects[0].parts[0].filament, 0u);
    EXPECT_EQ(m.objects[0].parts[1].name, "Orange");
    EXPECT_EQ(m.objects[0].parts[1].filament, 1u);
    // The order of steps shows in the number: 5 moved by 8 is 13 centimetres, or 130 millimetres.
    // Converting first and then moving by 8 would give 58.
    EXPECT_EQ(m.objects[0].parts[1].mesh.vertices[1], (tl::model::Vertex{130, 0, 0})) << "moved 8, then centimetres";
    // Orange occurs twice, as a part of Pair and as an object of its own. Both use palette index
    // 1, and the palette still has two entries.
    EXPECT_EQ(m.objects[1].name, "Orange");
    EXPECT_EQ(m.objects[1].parts[0].filament, 1u);
    EXPECT_FALSE(m.objects[0].parts[0].paint);
    EXPECT_EQ(m.notes, std::vector<std::string>{"Converted from centimeters to millimeters."});
}

// Debian's assimp-testmodels; skipped where the package is not installed.
TEST(OtherPrograms, AssimpBox) {
    const std::filesystem::path box = "/usr/share/assimp/models/3MF/box.3mf";
    if (!std::filesystem::exists(box)) QM_SKIP_MISSING() << "assimp-testmodels is not installed";
    const auto result = read_3mf(read_file(box));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(holds_reader_invariants(*result));
    ASSERT_EQ(result->objects.size(), 1u);
    ASSERT_EQ(result->objects[0].parts.size(), 1u);
    // Six faces of two triangles each.
    EXPECT_EQ(result->objects[0].parts[0].mesh.triangles.size(), 12u);
}

// PrusaSlicer 2.5 from Debian, exporting one of its own shapes; skipped where it is not
// installed. lib3mf 1.8 refuses this file (PrusaSlicer's metadata names), so only we read it.
TEST(OtherPrograms, PrusaSlicerExport) {
    const std::string shape = "/usr/share/PrusaSlicer/shapes/M3x10_screw.stl";
    if (!have("prusa-slicer") || !std::filesystem::exists(shape)) QM_SKIP_MISSING() << "prusa-slicer is not installed";
    Scratch scratch;
    std::string output;
    // The output name is relative to the scratch directory, where the file is read back below.
    // What the program printed becomes the failure message.
    ASSERT_EQ(run(scratch.dir(), "prusa-slicer --export-3mf --output out.3mf '" + shape + "'", &output), 0) << output;
    const auto result = read_3mf(read_file(scratch / "out.3mf"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(holds_reader_invariants(*result));
    EXPECT_EQ(result->made_by, MadeBy::prusa_slicer);
    ASSERT_EQ(result->objects.size(), 1u);
    EXPECT_EQ(result->objects[0].name, "M3x10_screw.stl");
    ASSERT_EQ(result->objects[0].parts.size(), 1u);
    EXPECT_EQ(result->objects[0].parts[0].name, "M3x10_screw.stl");
    // The expected triangle count comes from reading the same shape with our STL reader, so it
    // does not depend on which version of the shape is installed.
    const auto stl = read_stl(read_file(shape));
    ASSERT_TRUE(stl.has_value());
    EXPECT_EQ(result->objects[0].parts[0].mesh.triangles.size(), stl->triangles.size());
    ASSERT_EQ(result->palette.size(), 1u) << "the settings file was read: the slicer colour rule gives filament 1";
    EXPECT_EQ(result->objects[0].parts[0].filament, 0u);
}

// OpenSCAD from Debian, which writes through lib3mf; skipped where it is not installed.
TEST(OtherPrograms, OpenScadExport) {
    if (!have("openscad")) QM_SKIP_MISSING() << "openscad is not installed";
    Scratch scratch;
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before openscad starts.
    std::ofstream(scratch / "a.scad") << "difference() { cube(10); translate([5, 5, 5]) sphere(6); }\n";
    std::string output;
    ASSERT_EQ(run(scratch.dir(), "openscad -o out.3mf a.scad", &output), 0) << output;
    const auto result = read_3mf(read_file(scratch / "out.3mf"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(holds_reader_invariants(*result));
    ASSERT_EQ(result->objects.size(), 1u);
    EXPECT_EQ(result->objects[0].name, "OpenSCAD Model");
    ASSERT_EQ(result->objects[0].parts.size(), 1u);
    // A plain cube has 12 triangles, so a larger count shows the cut survived. The sphere's radius
    // of 6 exceeds the 5 from the centre to a face, so it breaks through all six faces.
    EXPECT_GT(result->objects[0].parts[0].mesh.triangles.size(), 12u);
    EXPECT_GT(result->objects[0].parts[0].mesh.volume(), 0.0);
#ifdef QM_LIB3MF_CHECK
    ASSERT_EQ(run(scratch.dir(), std::string("'") + QM_LIB3MF_CHECK + "' out.3mf", &output), 0) << output;
    // Compares the first line of the checker's output with our own triangle count, so both readers
    // must agree on the file. If there is no newline, find gives npos and the whole output is
    // compared.
    EXPECT_EQ(output.substr(0, output.find('\n')),
              fmt::format("item {}", result->objects[0].parts[0].mesh.triangles.size()));
#endif
}

}  // namespace
}  // namespace tl::formats
