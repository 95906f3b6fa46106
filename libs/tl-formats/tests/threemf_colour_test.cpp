// 3MF slicer files and colours: the producing application, part settings and plates, the
// palette record, the slicers' filament settings, and the slicer and fallback colour rules.
#include <string>

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "threemf/internal.hpp"
#include "threemf_fixture.hpp"
#include "tl-formats/threemf.hpp"

namespace tl::formats {
namespace {

using namespace testing;

// Builds small 3MF packages in memory, sends them through the reader and checks names, parts,
// plates, palette, paint and notes of the resulting model. The fixture helpers assemble the model
// XML, and the function given to strip_mesh supplies the attributes of each triangle by index.
// Settings files and palette records go in as further package entries, and read() adds an
// invariant check to each model it returns. Other tests call the threemf parsers directly, to pin
// down what they keep or drop before the importer fills gaps. Filament numbers in the files count
// from 1, while the model's palette indices count from 0.
ImportedModel read(const std::vector<std::uint8_t>& bytes) {
    auto result = read_3mf(bytes);
    EXPECT_TRUE(result.has_value()) << result.error();
    if (!result) return {};
    EXPECT_TRUE(holds_reader_invariants(*result));
    return std::move(*result);
}

// The value is pasted in unescaped, so it must already be valid XML text.
std::string metadata(const std::string& name, const std::string& value) {
    return fmt::format(R"(<metadata name="{}">{}</metadata>)", name, value);
}

// One row of the table: metadata goes inside the model XML, while extra holds further package
// entries, for files recognised by a settings file and not by their metadata.
struct MadeByCase {
    std::string name;
    std::string metadata;
    std::vector<Entry> extra;
    MadeBy want;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages;
// without it a failing row would be shown as raw bytes.
void PrintTo(const MadeByCase& c, std::ostream* os) { *os << c.name; }
class Application : public ::testing::TestWithParam<MadeByCase> {};
TEST_P(Application, IsRecognised) {
    // The geometry is one plain triangle, so the metadata and extra entries alone decide the
    // outcome.
    const auto m = read(package(model(object(1, strip_mesh(1)), item(1), "", GetParam().metadata), GetParam().extra));
    EXPECT_EQ(m.made_by, GetParam().want);
}
// The rows fix the order of the rules. Letter case is ignored in both key and value, quillmere
// wins over a bambu mention, and orca_slicer wins over bambu_studio whether it shows in the value
// or through its own key. Just the first Application entry counts, so Cura followed by PrusaSlicer
// stays unknown, and a Title is not looked at. Without an Application entry, the presence of
// Metadata/Slic3r_PE_model.config is enough for prusa_slicer.
INSTANTIATE_TEST_SUITE_P(
    Table, Application,
    ::testing::Values(
        MadeByCase{"bambu_capitals", metadata("Application", "BAMBU Studio-01.09"), {}, MadeBy::bambu_studio},
        MadeByCase{"prusa", metadata("application", "PrusaSlicer-2.5.0"), {}, MadeBy::prusa_slicer},
        MadeByCase{"slic3r", metadata("Application", "Slic3r 1.3"), {}, MadeBy::prusa_slicer},
        MadeByCase{"bambu_and_orca", metadata("Application", "BambuStudio for OrcaSlicer"), {}, MadeBy::orca_slicer},
        MadeByCase{"bambu_with_orca_key",
                   metadata("Application", "BambuStudio-1.0") + metadata("OrcaSlicer:Version", "2"), {},
                   MadeBy::orca_slicer},
        MadeByCase{"quillmere_first", metadata("Application", "QuillMere 1.0 (bambu)"), {}, MadeBy::quillmere},
        MadeByCase{"former_name", metadata("Application", "Tinkerloom 0.9"), {}, MadeBy::quillmere},
        MadeByCase{"first_application_counts",
                   metadata("Application", "Cura") + metadata("Application", "PrusaSlicer"), {}, MadeBy::unknown},
        MadeByCase{"prusa_settings_file", "", {{"Metadata/Slic3r_PE_model.config", "<config/>"}}, MadeBy::prusa_slicer},
        MadeByCase{"nothing", metadata("Title", "bambu"), {}, MadeBy::unknown}),
    [](const auto& info) { return info.param.name; });

// ---- part settings -----------------------------------------------------------------------------

threemf::SlicerSettings settings_of(const std::string& text, bool expect_malformed = false) {
    bool malformed = false;
    auto s = threemf::parse_slicer_settings(text, malformed);
    // Checked on each call, so a test that passes well-formed text also proves that it isn't
    // reported as malformed.
    EXPECT_EQ(malformed, expect_malformed);
    return s;
}

// One file mixes both dialects, part elements and volume elements, under a single object. They
// land in one list in document order, which is why the checks below go by position.
TEST(PartSettings, ElementsAndMetadata) {
    const auto s = settings_of(R"(<?xml version="1.0"?><config>
  <object id="3"><metadata key="name" value="Body"/><metadata key="extruder" value="0"/>
    <part id="7" subtype="modifier_part"><metadata key="name" value="M"/><metadata key="extruder" value="2"/></part>
    <volume firstid="4"><metadata key="modifier" value=" 1 "/></volume>
    <volume firstid="5" lastid="9"><metadata key="modifier" value="true"/><metadata key="volume_type" value="NegativeVolume"/></volume>
    <volume lastid="3"><metadata key="part_type" value="support_blocker"/><metadata key="extruder" value="0"/></volume>
  </object>
  <object id="x"><part id="1"><metadata key="name" value="lost"/></part></object>
  <other><object id="4"/></other>
  <plate><metadata key="plater_id" value="0"/><model_instance><metadata key="object_id" value="3"/></model_instance></plate>
  <plate><metadata key="plater_id" value="7"/>
    <model_instance><metadata key="object_id" value="3"/><metadata key="instance_id" value="1"/></model_instance></plate>
</config>)");
    EXPECT_TRUE(s.read);
    // Object x is dropped together with its part because its id is not a number, and object 4 is
    // not found because it sits inside another element and not directly under config.
    ASSERT_EQ(s.objects.size(), 1u);
    const auto& o = s.objects.at(3);
    EXPECT_EQ(o.name, "Body");
    // Extruder 0 means that none was chosen, so the field stays empty and a later fallback can
    // apply.
    EXPECT_FALSE(o.extruder);
    ASSERT_EQ(o.parts.size(), 4u);
    EXPECT_EQ(o.parts[0].name, "M");
    EXPECT_EQ(o.parts[0].id, 7u);
    EXPECT_EQ(o.parts[0].extruder, 2u);
    EXPECT_EQ(o.parts[0].kind, PartKind::modifier);
    EXPECT_FALSE(o.parts[1].range) << "firstid without lastid is no range";
    // The modifier value is " 1 " here, so spaces around a flag are ignored.
    EXPECT_EQ(o.parts[1].kind, PartKind::modifier);
    EXPECT_EQ(o.parts[2].range, (std::pair{5u, 9u}));
    // This volume says both modifier and NegativeVolume; the explicit volume type wins over the
    // flag.
    EXPECT_EQ(o.parts[2].kind, PartKind::negative);
    // A missing firstid counts as 0 when lastid is given, so lastid 3 alone covers triangles 0 to
    // 3. The reverse case above gives no range.
    EXPECT_EQ(o.parts[3].range, (std::pair{0u, 3u}));
    EXPECT_EQ(o.parts[3].kind, PartKind::support);
    EXPECT_FALSE(o.parts[3].extruder);
    ASSERT_EQ(s.plates.size(), 2u);
    // A plater_id of 0 is kept as no id, but the plate itself stays in the list, since its
    // position supplies the number.
    EXPECT_FALSE(s.plates[0].id);
    EXPECT_EQ(s.plates[1].id, 7u);
    // Instance 0 of object 3 is on the first plate (numbered by position), instance 1 on plate 7.
    EXPECT_EQ(threemf::plate_of(s, 3, 0), 1u);
    // Both plates hold object 3, so the instance number has to be matched before the search by
    // object alone; otherwise this would give plate 1.
    EXPECT_EQ(threemf::plate_of(s, 3, 1), 7u);
    EXPECT_EQ(threemf::plate_of(s, 3, 5), 1u) << "the second search takes the first plate holding the object";
    EXPECT_FALSE(threemf::plate_of(s, 4, 0));
}

// Instance 0 is asked for, but the file lists just instance 1. No plate matches exactly, so the
// search by object alone answers with plate 2, passing over the empty first plate.
TEST(PartSettings, SecondSearchFindsTheOnlyPlate) {
    const auto s = settings_of(R"(<config><plate><metadata key="plater_id" value="1"/></plate><plate>
        <metadata key="plater_id" value="2"/><model_instance><metadata key="object_id" value="5"/>
        <metadata key="instance_id" value="1"/></model_instance></plate></config>)");
    EXPECT_EQ(threemf::plate_of(s, 5, 0), 2u);
}

// A well-formed file with a foreign root counts as read and not as malformed, so the user gets no
// note; its object is ignored although it looks like a settings object.
TEST(PartSettings, RootOtherThanConfigIsEmptyWithoutNote) {
    const auto s = settings_of(R"(<settings><object id="1"><metadata key="name" value="x"/></object></settings>)");
    EXPECT_TRUE(s.read);
    EXPECT_TRUE(s.objects.empty());
}

TEST(PartSettings, MalformedFileGivesTheNoteAndTheOtherFileIsNotTried) {
    const auto m = read(simple(1, {{"Metadata/model_settings.config", "<config><object id='1'>"},
                                   {"Metadata/Slic3r_PE_model.config",
                                    R"(<config><object id="1"><metadata key="name" value="Prusa"/></object></config>)"}}));
    // The second file would have named the object Prusa. The default name proves that a broken
    // first file ends the search and doesn't pass it on.
    EXPECT_EQ(m.objects[0].name, "Object 1");
    EXPECT_EQ(m.notes, std::vector<std::string>{"The file's part settings couldn't be read, so parts may show the wrong filaments."});
    EXPECT_TRUE(m.palette.empty()) << "a malformed settings file does not choose the slicer colour rule";
}

// ---- a Bambu Studio style project ------------------------------------------------------------------

TEST(BambuProject, ObjectsPartsPlatesPaintAndFilaments) {
    // Object 10 is an assembly of components 1 (normal, extruder 2), 2 (negative), 3 (modifier) and
    // 4 (support); object 11 is a painted mesh on another plate; object 12 sits on a third plate.
    const std::string painted = strip_mesh(4, [](std::size_t i) {
        // Each string is the attribute text of one triangle. The last one has a blank
        // mmu_segmentation, which must not hide the usable paint_color beside it.
        static const char* paint[] = {R"(paint_color="8")", R"(mmu_segmentation="4")", R"(mmu_segmentation="0C")",
                                      R"(mmu_segmentation="  " paint_color="8")"};
        return std::string(paint[i]);
    });
    const std::string components = R"(<components><component objectid="1"/><component objectid="2"/>)"
                                   R"(<component objectid="3"/><component objectid="4"/></components>)";
    // The build items set the order of the imported objects: 10, 11, 12 become indices 0, 1, 2.
    // Objects 1 to 4 are components and don't appear on their own. Object 10 also has a name in
    // the XML, to show that the settings name replaces it.
    const std::string xml = model(object(1, strip_mesh(2)) + object(2, strip_mesh(1)) + object(3, strip_mesh(1)) +
                                      object(4, strip_mesh(1)) + object(10, components, R"(name="inner name")") +
                                      object(11, painted) + object(12, strip_mesh(1)),
                                  item(10) + item(11) + item(12), "", metadata("Application", "BambuStudio-01.08.00.62"));
    // Object 12 has a plate but no settings element, so its plate must be found without one.
    // Object 10 sets extruder 3, and its part 2 sets none, which exercises the fallback.
    const std::string config = R"(<?xml version="1.0" encoding="UTF-8"?>
<config>
  <object id="10"><metadata key="name" value="Assembly"/><metadata key="extruder" value="3"/>
    <part id="1" subtype="normal_part"><metadata key="name" value="Shell"/><metadata key="extruder" value="2"/></part>
    <part id="2" subtype="negative_part"><metadata key="name" value="Hole"/></part>
    <part id="3" subtype="modifier_part"/>
    <part id="4" subtype="support_enforcer"/>
  </object>
  <object id="11"><metadata key="name" value="Painted"/><part id="1"/></object>
  <plate><metadata key="plater_id" value="1"/><model_instance><metadata key="object_id" value="10"/>
    <metadata key="instance_id" value="0"/></model_instance></plate>
  <plate><metadata key="plater_id" value="2"/><model_instance><metadata key="object_id" value="11"/>
    <metadata key="instance_id" value="0"/></model_instance></plate>
  <plate><metadata key="plater_id" value="3"/><model_instance><metadata key="object_id" value="12"/>
    <metadata key="instance_id" value="0"/></model_instance></plate>
</config>)";
    // The lists run in parallel, one entry per filament, and each has a flaw: an empty colour, a
    // colour with alpha, a blank type and a type that is a number.
    const std::string project = R"({"filament_colour": ["#FF0000", "", "#00FF00FF", "#0000FF"],
        "filament_type": ["PLA", " ", "PETG", 5], "filament_is_mixed": ["0", "0", "0", "0"]})";
    const auto m = read(package(xml, {{"Metadata/model_settings.config", config},
                                      {"Metadata/project_settings.config", project}}));
    EXPECT_EQ(m.made_by, MadeBy::bambu_studio);
    // The filament without a colour keeps its place; dropping it would shift each later extruder
    // number onto the wrong entry. It gets a filled-in colour below, and the alpha digits of the
    // third are cut off.
    ASSERT_EQ(m.palette.size(), 4u);
    EXPECT_EQ(m.palette[0], (tl::model::Filament{"filament-1", "Filament 1", "#FF0000", "PLA"}));
    EXPECT_EQ(m.palette[1], (tl::model::Filament{"filament-2", "Filament 2", "#2E6FD8", std::nullopt}));
    EXPECT_EQ(m.palette[2], (tl::model::Filament{"filament-3", "Filament 3", "#00FF00", "PETG"}));
    EXPECT_EQ(m.palette[3].material, std::nullopt) << "a type that is not a string is an empty text";
    ASSERT_EQ(m.objects.size(), 3u);
    const auto& assembly = m.objects[0];
    EXPECT_EQ(assembly.name, "Assembly");
    EXPECT_EQ(assembly.plate, 1u);
    // Four components go in and two parts come out. The modifier and the support enforcer are left
    // out and counted in the note, while the negative part stays as a part with its flag set.
    ASSERT_EQ(assembly.parts.size(), 2u);
    EXPECT_EQ(assembly.parts[0].name, "Shell");
    // Extruder 2 in the settings is palette index 1.
    EXPECT_EQ(assembly.parts[0].filament, 1u);
    EXPECT_FALSE(assembly.parts[0].negative);
    EXPECT_EQ(assembly.parts[1].name, "Hole");
    EXPECT_EQ(assembly.parts[1].filament, 2u) << "without its own extruder a part takes its object's";
    EXPECT_TRUE(assembly.parts[1].negative);
    const auto& painted_object = m.objects[1];
    EXPECT_EQ(painted_object.name, "Painted");
    EXPECT_EQ(painted_object.plate, 2u);
    ASSERT_EQ(painted_object.parts.size(), 1u);
    EXPECT_EQ(painted_object.parts[0].name, "Painted") << "a lone nameless settings part takes the object's name";
    // Neither the part nor the object names an extruder, so the first filament is used.
    EXPECT_EQ(painted_object.parts[0].filament, 0u);
    // The part is on filament 0. Triangle 1 is painted with that same filament, so it is stored as
    // unpainted; triangles 0 and 3 carry the same code and give index 1, the last of them by way
    // of paint_color.
    EXPECT_EQ(painted_object.parts[0].paint, (std::vector<std::uint16_t>{1, unpainted, 2, 1}));
    // The default name counts the imported objects by position and doesn't use the file's id,
    // which is 12.
    EXPECT_EQ(m.objects[2].name, "Object 3");
    EXPECT_EQ(m.objects[2].plate, 3u);
    // The whole list is compared, so both the wording and the order of the notes matter: plates
    // first, then skipped parts.
    EXPECT_EQ(m.notes, (std::vector<std::string>{
                           "This project has 3 plates; Quillmere imported the printable objects from all of them.",
                           "Skipped 1 modifier and 1 support enforcer or blocker, which only change slicer settings."}));
}

TEST(BambuProject, ColourMixes) {
    // Filament 3 is marked as a mix of filaments 1 and 2, and the ratios are the one thing that
    // varies. Empty entries keep the lists in step with filament_colour. Two objects use the mix,
    // which shows that its note is given once and not once per object.
    const auto with_ratios = [](const std::string& ratios) {
        const std::string project = R"({"filament_colour": ["#FF0000", "#0000FF", "#888888"],
            "filament_is_mixed": ["0", "0", "1"], "filament_mixed_components": ["", "", "1, 2"],
            "filament_mixed_sublayer_ratios": ["", "", ")" + ratios + R"("]})";
        const std::string config =
            R"(<config><object id="1"><metadata key="extruder" value="3"/></object><object id="2">)"
            R"(<metadata key="extruder" value="3"/></object></config>)";
        return read(package(model(object(1, strip_mesh(1)) + object(2, strip_mesh(1)), item(1) + item(2)),
                            {{"Metadata/model_settings.config", config}, {"Metadata/project_settings.config", project}}));
    };
    const auto m = with_ratios("0.25,0.75");
    // The mix itself leaves the palette, so just the two real filaments remain.
    ASSERT_EQ(m.palette.size(), 2u);
    // The larger share decides: 0.75 belongs to filament 2, which is index 1.
    EXPECT_EQ(m.objects[0].parts[0].filament, 1u);
    EXPECT_EQ(m.objects[1].parts[0].filament, 1u);
    EXPECT_EQ(m.notes, std::vector<std::string>{"Filament 3 is a Bambu Studio color mix; it shows as filament 2, its main color."});
    const auto equal = with_ratios("0.5, 0.5");
    // With equal shares the component listed first wins, here filament 1 at index 0. The space
    // after the comma doesn't matter.
    EXPECT_EQ(equal.objects[0].parts[0].filament, 0u);
    EXPECT_EQ(equal.notes, std::vector<std::string>{"Filament 3 is a Bambu Studio color mix; it shows as filament 1, its main color."});
}

// One row: paint holds the attribute text of each triangle, palette the number of entries
// expected, and note whether the reader must say something, whatever its words.
struct PlaceholderCase {
    std::string name;
    std::vector<std::string> paint;
    std::size_t palette;
    bool note;
};
void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }
class Placeholders : public ::testing::TestWithParam<PlaceholderCase> {};
TEST_P(Placeholders, ForPaintWithoutSettings) {
    const auto& paint = GetParam().paint;
    // The mesh gets one triangle per paint string. No settings file is added, so the filament
    // numbers in the paint are all that the reader has to go on.
    const auto m = read(package(model(object(1, strip_mesh(paint.size(), [&](std::size_t i) { return paint[i]; })), item(1))));
    ASSERT_EQ(m.palette.size(), GetParam().palette);
    for (std::size_t i = 0; i < m.palette.size(); ++i) {
        EXPECT_EQ(m.palette[i].color, threemf::placeholder_colour(i));
        EXPECT_EQ(m.palette[i].name, fmt::format("Filament {}", i + 1));
    }
    EXPECT_EQ(!m.notes.empty(), GetParam().note);
}
// The palette reaches up to the highest filament painted, gaps included: painting filaments 1 and
// 5 makes five entries. Paint that uses filament 1 alone needs one entry and no note, and a number
// above 32 stops at 32 entries.
INSTANTIATE_TEST_SUITE_P(
    Table, Placeholders,
    ::testing::Values(PlaceholderCase{"states_up_to_5", {R"(mmu_segmentation="4")", R"(mmu_segmentation="2C")"}, 5, true},
                      PlaceholderCase{"only_filament_1", {R"(mmu_segmentation="4")", ""}, 1, false},
                      PlaceholderCase{"above_32", {R"(mmu_segmentation="80EC")"}, 32, true}),
    [](const auto& info) { return info.param.name; });

// Extruder 9 doesn't exist among two filaments, so the first part takes its object's extruder 2,
// index 1. The second part has 0, meaning none, and its object has nothing either, so it ends on
// filament 1, index 0.
TEST(BambuProject, PartFilamentFallsBackToObjectThenOne) {
    const std::string config =
        R"(<config><object id="1"><metadata key="extruder" value="2"/><part id="1"><metadata key="extruder" value="9"/></part></object>)"
        R"(<object id="2"><part id="1"><metadata key="extruder" value="0"/></part></object></config>)";
    const auto m = read(package(model(object(1, strip_mesh(1)) + object(2, strip_mesh(1)), item(1) + item(2)),
                                {{"Metadata/model_settings.config", config},
                                 {"Metadata/project_settings.config", R"({"filament_colour": ["#111111", "#222222"]})"}}));
    EXPECT_EQ(m.objects[0].parts[0].filament, 1u);
    EXPECT_EQ(m.objects[1].parts[0].filament, 0u);
}

// ---- more filaments than the palette holds -----------------------------------------------------

// Filament n of 1 to 32 in red n * 7; past them the colours the rows choose.
std::vector<std::string> forty_filaments(const std::vector<std::pair<std::size_t, std::string>>& beyond,
                                         std::size_t count = 40) {
    // White is the base for the filaments past 32 that no row overrides.
    std::vector<std::string> colours(count, "#FFFFFF");
    // Reds in steps of 7, so the nearest one is easy to work out: filament 1 is #070000, filament
    // 3 is #150000 and filament 32 is #E00000 (224).
    for (std::size_t n = 1; n <= std::min<std::size_t>(32, count); ++n) colours[n - 1] = fmt::format("#{:02X}0000", n * 7);
    // Filament numbers start at 1, hence the shift. A number here must not be above count, because
    // the index isn't checked.
    for (const auto& [n, colour] : beyond) colours[n - 1] = colour;
    return colours;
}
// Writes the colours as a JSON list; they go in unescaped, which is fine for plain hex colours.
std::string bambu_settings(const std::vector<std::string>& colours) {
    std::string list;
    for (const auto& c : colours) list += (list.empty() ? "\"" : ",\"") + c + "\"";
    return R"({"filament_colour": [)" + list + "]}";
}
// The same colours in the other settings form: comment lines with a key, and values separated by
// semicolons without quotes.
std::string prusa_settings(const std::vector<std::string>& colours) {
    std::string list;
    for (const auto& c : colours) list += (list.empty() ? "" : ";") + c;
    return "; generated by PrusaSlicer\n; extruder_colour = " + list + "\n";
}

// One row of the overflow table. Filament and paint are palette indices from 0, and an empty paint
// means that the part has no paint list at all. When note is false, the model must have no notes
// of any kind.
struct OverflowCase {
    std::string name;
    std::vector<std::uint8_t> file;
    std::uint16_t filament;                        // of the one part
    std::optional<std::vector<std::uint16_t>> paint;  // of its two triangles
    bool note;
};
void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }
class FilamentsPastThePalette : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(FilamentsPastThePalette, ShowAsTheNearestOfTheFirst32AndSaySo) {
    const auto m = read(GetParam().file);
    // However many filaments the file lists, the palette stops at its limit, and the names show
    // that the first ones are kept in their order.
    ASSERT_EQ(m.palette.size(), max_palette);
    for (std::size_t i = 0; i < m.palette.size(); ++i) EXPECT_EQ(m.palette[i].name, fmt::format("Filament {}", i + 1));
    ASSERT_EQ(m.objects.size(), 1u);
    ASSERT_EQ(m.objects[0].parts.size(), 1u);
    EXPECT_EQ(m.objects[0].parts[0].filament, GetParam().filament);
    EXPECT_EQ(m.objects[0].parts[0].paint, GetParam().paint);
    const std::string note = "The file has more than 32 colors; the rest show as the closest of the first 32.";
    EXPECT_EQ(m.notes, GetParam().note ? std::vector<std::string>{note} : std::vector<std::string>{});
}

// The extruder is passed as text, so a row can use a number beyond 16 bits. Any paint goes on the
// second triangle, which leaves the first to show the part's own filament.
std::vector<std::uint8_t> bambu_file(const std::string& extruder, const std::vector<std::string>& colours,
                                     const std::string& paint = "") {
    const std::string config = R"(<config><object id="1"><metadata key="extruder" value=")" + extruder +
                               R"("/></object></config>)";
    return package(model(object(1, strip_mesh(2, [&](std::size_t i) { return i == 1 ? paint : std::string(); })), item(1)),
                   {{"Metadata/model_settings.config", config},
                    {"Metadata/project_settings.config", bambu_settings(colours)}});
}

// Colour distance decides, not the filament number. #160000 (22) is 1 away from filament 3 (21)
// and 6 away from filament 4 (28), so it becomes index 2. #E00000 equals filament 32 exactly and
// becomes index 31. The file with 40 filaments whose object uses number 4 shows that unused extras
// cause no note.
INSTANTIATE_TEST_SUITE_P(
    Table, FilamentsPastThePalette,
    ::testing::Values(
        // #160000 lies nearest filament 3's #150000.
        OverflowCase{"bambu_object_on_filament_35", bambu_file("35", forty_filaments({{35, "#160000"}})), 2,
                     std::nullopt, true},
        OverflowCase{"bambu_paint_of_filament_38", bambu_file("1", forty_filaments({{38, "#E00000"}}), R"(mmu_segmentation="15EC")"),
                     0, std::vector<std::uint16_t>{unpainted, 31}, true},
        OverflowCase{"bambu_40_filaments_but_only_the_first_32_used", bambu_file("4", forty_filaments({})), 3,
                     std::nullopt, false},
        OverflowCase{"prusa_volume_on_extruder_35",
                     package(model(object(1, strip_mesh(2)), item(1), "", metadata("Application", "PrusaSlicer-2.5.0+linux")),
                             {{"Metadata/Slic3r_PE_model.config",
                               R"(<config><object id="1"><volume firstid="0" lastid="1"><metadata type="volume" key="extruder" value="35"/></volume></object></config>)"},
                              {"Metadata/Slic3r_PE.config", prusa_settings(forty_filaments({{35, "#160000"}}))}}),
                     2, std::nullopt, true},
        // Past 65,535 nothing wraps: filament 66000 is white, nearest the brightest red of the 32.
        OverflowCase{"bambu_extruder_66000", bambu_file("66000", forty_filaments({{66000, "#FFFFFF"}}, 66000)), 31,
                     std::nullopt, true}),
    [](const auto& info) { return info.param.name; });

// ---- a PrusaSlicer style project ---------------------------------------------------------------

TEST(PrusaProject, VolumeRangesAndColours) {
    // The mesh has six triangles, 0 to 5, and the volumes split it by range. The last range runs
    // to 99, well past the end, and its name is blank.
    const std::string config = R"(<?xml version="1.0" encoding="utf-8"?>
<config>
 <object id="1" instances_count="1">
  <metadata type="object" key="name" value="Bracket"/>
  <volume firstid="0" lastid="1"><metadata type="volume" key="name" value="Base"/><metadata type="volume" key="extruder" value="1"/></volume>
  <volume firstid="2" lastid="2"><metadata type="volume" key="name" value="Cut"/><metadata type="volume" key="volume_type" value="NegativeVolume"/></volume>
  <volume firstid="3" lastid="3"><metadata type="volume" key="modifier" value="1"/></volume>
  <volume firstid="4" lastid="99"><metadata type="volume" key="name" value="  "/><metadata type="volume" key="extruder" value="2"/></volume>
 </object>
</config>)";
    // Line endings are mixed on purpose, and the second type holds an escaped quote. The first
    // extruder colour is empty and the second is set, so both outcomes of the choice between the
    // two colour lists are covered.
    const std::string slic3r = "; generated by PrusaSlicer\r\n; extruder_colour = \"\";\"#00FF00\"\r\n"
                               "; filament_colour = #FF8000;#123456\n; filament_type = PLA;\"PE\\\"TG\"\n";
    const auto m = read(package(model(object(1, strip_mesh(6)), item(1), "", metadata("Application", "PrusaSlicer-2.5.0+linux")),
                                {{"Metadata/Slic3r_PE_model.config", config}, {"Metadata/Slic3r_PE.config", slic3r}}));
    EXPECT_EQ(m.made_by, MadeBy::prusa_slicer);
    ASSERT_EQ(m.palette.size(), 2u);
    // The empty extruder colour gives way to the filament colour #FF8000. For the second entry the
    // extruder colour #00FF00 wins over #123456.
    EXPECT_EQ(m.palette[0], (tl::model::Filament{"filament-1", "Filament 1", "#FF8000", "PLA"}));
    EXPECT_EQ(m.palette[1], (tl::model::Filament{"filament-2", "Filament 2", "#00FF00", "PE\"TG"}));
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0].name, "Bracket");
    // Triangle 3 belongs to the modifier and is dropped, so three of the four volumes become
    // parts.
    ASSERT_EQ(m.objects[0].parts.size(), 3u);
    EXPECT_EQ(m.objects[0].parts[0].name, "Base");
    EXPECT_EQ(m.objects[0].parts[0].mesh.triangles.size(), 2u);
    EXPECT_EQ(m.objects[0].parts[1].name, "Cut");
    EXPECT_TRUE(m.objects[0].parts[1].negative);
    EXPECT_EQ(m.objects[0].parts[2].name, "Bracket") << "a blank settings name gives the object's name";
    // Range 4 to 99 is cut to the mesh, leaving triangles 4 and 5.
    EXPECT_EQ(m.objects[0].parts[2].mesh.triangles.size(), 2u);
    EXPECT_EQ(m.objects[0].parts[2].filament, 1u);
    EXPECT_EQ(m.notes, std::vector<std::string>{"Skipped 1 modifier, which only changes slicer settings."});
}

// The one volume is a modifier, so leaving it out empties the object. The reader must then fail
// with a message and not return a model without objects. It is called directly because read()
// would count the error as a test failure.
TEST(PrusaProject, LoneModifierLeavesNoPart) {
    const auto bytes = simple(1, {{"Metadata/Slic3r_PE_model.config",
                                   R"(<config><object id="1"><volume><metadata key="modifier" value="1"/></volume></object></config>)"}});
    const auto result = read_3mf(bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "This 3MF has no printable objects.");
}

TEST(FilamentSettings, ReadersTolerateWhatTheyCannotUse) {
    const auto bambu = threemf::read_bambu_settings(R"({"filament_colour": ["#FF0000", "", "#00FF00FF"]})");
    ASSERT_TRUE(bambu);
    ASSERT_EQ(bambu->size(), 3u);
    // The parser reports a missing colour as missing; the filled-in colour that the project test
    // sees is added after this step.
    EXPECT_EQ((*bambu)[1].colour, std::nullopt);
    EXPECT_EQ((*bambu)[2].colour, (tl::model::Rgb{0, 255, 0}));
    // An empty list and text that isn't JSON both count as no settings at all, not as settings
    // with zero filaments.
    EXPECT_FALSE(threemf::read_bambu_settings(R"({"filament_colour": []})"));
    EXPECT_FALSE(threemf::read_bambu_settings("not json"));
    const auto prusa = threemf::read_prusa_settings("; filament_colour = #FF0000;#00FF00\n;extruder_colour = ;#00FF00\n");
    ASSERT_TRUE(prusa);
    ASSERT_EQ(prusa->size(), 2u);
    // The first extruder colour is empty, so the filament colour shows through, as in the full
    // project. The missing space after the semicolon of the second line does no harm.
    EXPECT_EQ((*prusa)[0].colour, (tl::model::Rgb{255, 0, 0}));
    EXPECT_EQ((*prusa)[1].colour, (tl::model::Rgb{0, 255, 0}));
    EXPECT_FALSE(threemf::read_prusa_settings("; nothing=here\n"));
    const auto mixed = threemf::read_bambu_settings(
        R"({"filament_colour": ["#000000"], "filament_is_mixed": ["1"], "filament_mixed_components": ["2,x, 3"],
            "filament_mixed_sublayer_ratios": ["0.5"]})");
    ASSERT_TRUE(mixed && (*mixed)[0].mix);
    // The component x isn't a number and is passed over. One ratio is given for two usable
    // components, so filament 2 gets 0.5 and filament 3 the default 1.0. Both numbers lie past the
    // single filament listed, and the parser still keeps them.
    EXPECT_EQ(*(*mixed)[0].mix, (std::vector<std::pair<std::uint32_t, double>>{{2, 0.5}, {3, 1.0}}));
}

// Bambu Studio's project settings carry a colour per extruder beside the filaments' colours; the
// filaments are "filament_colour" alone, however many extruders there are.
TEST(FilamentSettings, BambuExtruderColoursAreNotFilaments) {
    // Two filaments but one extruder colour: neither the count nor the colours may come from the
    // extruder list. This differs from read_prusa_settings, where an extruder colour takes
    // precedence.
    const auto one_extruder = threemf::read_bambu_settings(
        R"({"extruder_colour": ["#018001"], "filament_colour": ["#F2C230", "#2E6FD8"], "filament_type": ["PLA", "PETG"]})");
    ASSERT_TRUE(one_extruder);
    ASSERT_EQ(one_extruder->size(), 2u);
    EXPECT_EQ((*one_extruder)[0].colour, (tl::model::Rgb{0xF2, 0xC2, 0x30}));
    EXPECT_EQ((*one_extruder)[1].colour, (tl::model::Rgb{0x2E, 0x6F, 0xD8}));
    const auto more_extruders = threemf::read_bambu_settings(
        R"({"extruder_colour": ["#018001", "#FFFFFF", "#000000"], "filament_colour": ["#F2C230"]})");
    ASSERT_TRUE(more_extruders);
    EXPECT_EQ(more_extruders->size(), 1u);
    // Extruder colours alone don't make filament settings.
    EXPECT_FALSE(threemf::read_bambu_settings(R"({"extruder_colour": ["#018001"]})"));
}

// One row: an empty entries value means that the record must be refused as a whole, not read in
// part.
struct RecordCase {
    std::string name;
    std::string json;
    std::optional<std::size_t> entries;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
class PaletteRecord : public ::testing::TestWithParam<RecordCase> {};
TEST_P(PaletteRecord, IsReadWhole) {
    const auto record = threemf::read_palette_record(GetParam().json);
    ASSERT_EQ(record.has_value(), GetParam().entries.has_value());
    if (record) {
        EXPECT_EQ(record->size(), *GetParam().entries);
    }
}
// Builds a record of n valid entries with ids f0, f1 and so on, so that the length is the one
// thing that varies. Doubled braces are fmt's escape for a single one.
std::string entries(std::size_t n) {
    std::string s = R"({"palette": [)";
    for (std::size_t i = 0; i < n; ++i) s += fmt::format(R"({}{{"id": "f{}", "name": "F", "color": "#102030"}})", i ? "," : "", i);
    return s + "]}";
}
// One bad entry refuses the whole record. From 1 to 32 entries are accepted, and 33 are refused
// and not cut to 32. An unknown key is ignored, but a repeated one is refused; a name may be empty
// but not absent, and a colour needs its leading #. In array form the order is id, name, colour
// and an optional material, which may be null or text but not a number.
INSTANTIATE_TEST_SUITE_P(
    Table, PaletteRecord,
    ::testing::Values(RecordCase{"one", entries(1), 1}, RecordCase{"thirty_two", entries(32), 32},
                      RecordCase{"thirty_three", entries(33), std::nullopt}, RecordCase{"none", entries(0), std::nullopt},
                      RecordCase{"six_character_colour", R"({"palette": [{"id": "a", "name": "", "color": "102030"}]})", std::nullopt},
                      RecordCase{"extra_key", R"({"palette": [{"id": "a", "name": "", "color": "#102030", "x": 1}]})", 1},
                      RecordCase{"key_twice", R"({"palette": [{"id": "a", "id": "b", "name": "", "color": "#102030"}]})", std::nullopt},
                      RecordCase{"arrays", R"({"palette": [["a", "A", "#102030"], ["b", "B", "#405060", null], ["c", "C", "#000000", "PLA"]]})", 3},
                      RecordCase{"material_number", R"({"palette": [["a", "A", "#102030", 1]]})", std::nullopt},
                      RecordCase{"missing_name", R"({"palette": [{"id": "a", "color": "#102030"}]})", std::nullopt},
                      RecordCase{"not_an_array", R"({"palette": {}})", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(PaletteRecord, UsedOnlyWhenSomethingIsColoured) {
    const std::string record = R"({"palette": [{"id": "x", "name": "Mine", "color": "#ABCDEF", "material": "PLA"}]})";
    const auto plain = read(simple(1, {{"Metadata/tinkerloom.json", record}}));
    // The record is present, but nothing in the model has a colour, so it adds neither a palette
    // nor a filament for the part.
    EXPECT_TRUE(plain.palette.empty());
    EXPECT_FALSE(plain.objects[0].parts[0].filament);
    const auto painted = read(package(model(object(1, strip_mesh(1, [](std::size_t) { return std::string(R"(paint_color="4")"); })), item(1)),
                                      {{"Metadata/tinkerloom.json", record}}));
    ASSERT_EQ(painted.palette.size(), 1u);
    EXPECT_EQ(painted.palette[0].name, "Mine");
    EXPECT_EQ(painted.objects[0].parts[0].filament, 0u);
    // The one triangle is painted with the part's own filament, so no separate paint list is kept.
    EXPECT_FALSE(painted.objects[0].parts[0].paint);
}

// ---- colour resources ---------------------------------------------------------------------------

TEST(ColourResources, PropertyGroupsResolve) {
    // Triangles: base 0 (red "Rouge"), base 1 (red "Crimson"), colour group 1 (no colour), composite
    // 0 (3:1 of red and blue), multi 0 (texture over colour group 0), composite over a colour
    // group, corners 5/7/7 and 5/6/7 in a colour group.
    const std::string resources =
        R"(<basematerials id="1"><base name="Rouge" displaycolor="#FF0000"/><base name="Crimson" displaycolor="#FF0000FF"/>)"
        R"(<base name="Blue" displaycolor="#0000FF"/></basematerials>)"
        R"(<colorgroup id="2"><color color="#00FF00"/><color color="green"/></colorgroup>)"
        R"(<compositematerials id="3" matid="1" matindices="0 2"><composite values="0.75 0.25"/></compositematerials>)"
        R"(<texture2dgroup id="4" texid="9"/>)"
        R"(<multiproperties id="5" pids="2 4"><multi pindices="0 0"/></multiproperties>)"
        R"(<compositematerials id="6" matid="2" matindices="0"><composite values="1"/></compositematerials>)"
        R"(<colorgroup id="7"><color color="#000001"/><color color="#000002"/><color color="#000003"/><color color="#000004"/>)"
        R"(<color color="#000005"/><color color="#000006"/><color color="#000007"/><color color="#000008"/></colorgroup>)";
    // One string per triangle, in the order described above. The composite gives 0.75 * 255 = 191
    // (BF) of red and 0.25 * 255 = 64 (40) of blue, so #BF0040. In the last group, corners 5/7/7
    // take the majority, entry 7 (#000008), while 5/6/7 has none and takes the first corner, entry
    // 5 (#000006).
    const char* attrs[] = {R"(pid="1" p1="0")", R"(pid="1" p1="1")", R"(pid="2" p1="1")", R"(pid="3" p1="0")",
                           R"(pid="5" p1="0")", R"(pid="6" p1="0")", R"(pid="7" p1="5" p2="7" p3="7")",
                           R"(pid="7" p1="5" p2="6" p3="7")", ""};
    const auto m = read(package(model(resources + object(1, strip_mesh(9, [&](std::size_t i) { return std::string(attrs[i]); })),
                                      item(1))));
    // The multi entry names a texture group as its second layer. The colour of the first layer is
    // still used, and the note tells of the rest.
    EXPECT_EQ(m.notes, std::vector<std::string>{"Textures aren't imported; textured surfaces keep their base color."});
    std::vector<std::string> colours;
    for (const auto& f : m.palette) colours.push_back(f.color + " " + f.name);
    // Rouge and Crimson are two collected colours but one palette entry, named after the first.
    EXPECT_EQ(colours, (std::vector<std::string>{"#FF0000 Rouge", "#BF0040 Color 2", "#00FF00 Color 3", "#000008 Color 4",
                                                 "#000006 Color 5"}));
    const auto& part = m.objects[0].parts[0];
    // Every coloured triangle has the same area: the lowest index wins the part's colour.
    EXPECT_EQ(part.filament, 0u);
    // Unpainted has two sources here: triangles 0 and 1 have the part's own colour, while 2, 5 and
    // 8 have no usable colour and so fall back to it.
    EXPECT_EQ(part.paint, (std::vector<std::uint16_t>{unpainted, unpainted, unpainted, 1, 2, unpainted, 3, 4, unpainted}));
}

// Both names stand for the same red, so the colour alone can't choose between the record's
// entries. The name has to, and Crimson must go to entry 1 although entry 0 matches its colour
// too.
TEST(ColourResources, RecordEntryWithTheSecondNameIsPreferred) {
    const std::string resources =
        R"(<basematerials id="1"><base name="Rouge" displaycolor="#FF0000"/><base name="Crimson" displaycolor="#FF0000"/></basematerials>)";
    const std::string record = R"({"palette": [{"id": "a", "name": "Rouge", "color": "#FF0000"}, {"id": "b", "name": "Crimson", "color": "#FF0000"}]})";
    const char* attrs[] = {R"(pid="1" p1="0")", R"(pid="1" p1="1")", R"(pid="1" p1="1")"};
    const auto m = read(package(model(resources + object(1, strip_mesh(3, [&](std::size_t i) { return std::string(attrs[i]); })), item(1)),
                                {{"Metadata/tinkerloom.json", record}}));
    ASSERT_EQ(m.palette.size(), 2u);
    EXPECT_EQ(m.objects[0].parts[0].filament, 1u) << "two triangles of Crimson outweigh one of Rouge";
    // The part sits on Crimson, so just the one Rouge triangle needs its own entry.
    EXPECT_EQ(m.objects[0].parts[0].paint, (std::vector<std::uint16_t>{0, unpainted, unpainted}));
}

TEST(ColourResources, ObjectColourAndOverflow) {
    std::string group = R"(<colorgroup id="1">)";
    // The reds are 0, 7, 14 up to 33 * 7 = 231 (E7), two more than the palette can hold.
    for (int i = 0; i < 34; ++i) group += fmt::format(R"(<color color="#{:02X}0000"/>)", i * 7);
    group += "</colorgroup>";
    // The triangles name no property group of their own, so their p1 values are looked up in group
    // 1, which the object's pid names.
    const auto m = read(package(model(group + object(1, strip_mesh(34, [](std::size_t i) { return fmt::format(R"(p1="{}")", i); }),
                                                     R"(pid="1" pindex="33")"),
                                      item(1))));
    EXPECT_EQ(m.palette.size(), 32u);
    EXPECT_EQ(m.notes, std::vector<std::string>{"The file has more than 32 colors; the rest show as the closest of the first 32."});
    const auto& part = m.objects[0].parts[0];
    // The object's own colour (index 33, #E70000) is placed after the triangles: nearest is #D90000, entry 31.
    EXPECT_EQ(part.filament, 31u);
    ASSERT_TRUE(part.paint);
    EXPECT_EQ((*part.paint)[30], 30u);
    // Triangle 31 has entry 31 itself, and triangles 32 (#E00000) and 33 (#E70000) are moved to it
    // as the nearest. All three then equal the part's filament and are stored as unpainted.
    EXPECT_EQ((*part.paint)[31], unpainted);
    EXPECT_EQ((*part.paint)[32], unpainted);
    EXPECT_EQ((*part.paint)[33], unpainted);
}

// The first triangle is blue and the second red, so blue enters the palette first at index 0
// although it comes second in the colour group. The areas are equal, and the tie goes to index 0,
// which leaves just the red triangle painted.
TEST(ColourResources, HalfRedHalfBlueTakesTheLowerIndex) {
    const std::string resources =
        R"(<colorgroup id="1"><color color="#FF0000"/><color color="#0000FF"/></colorgroup>)";
    const char* attrs[] = {R"(pid="1" p1="1")", R"(pid="1" p1="0")"};
    const auto m = read(package(model(resources + object(1, strip_mesh(2, [&](std::size_t i) { return std::string(attrs[i]); })), item(1))));
    ASSERT_EQ(m.palette.size(), 2u);
    EXPECT_EQ(m.palette[0].color, "#0000FF");
    EXPECT_EQ(m.objects[0].parts[0].filament, 0u);
    EXPECT_EQ(m.objects[0].parts[0].paint, (std::vector<std::uint16_t>{unpainted, 1}));
}

}  // namespace
}  // namespace tl::formats
