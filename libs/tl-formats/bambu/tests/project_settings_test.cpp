// The project settings map and its file text: the presets flattened with the process winning,
// the per-filament and per-variant keys, the project and mixed-colour keys, and the text's
// order, indents and escapes.
#include "tl-formats/bambu/project_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tl-base/json.hpp"

namespace tl::formats::bambu {
namespace {

using ::testing::ElementsAre;
using tl::json::Value;

// Throws on text that isn't a JSON object, so a typo in a test's literal fails that test instead
// of building a project from an empty preset.
std::shared_ptr<const PresetMap> preset(std::string_view json) {
    auto parsed = tl::json::parse(json);
    if (!parsed || !parsed->is_object()) throw std::runtime_error("bad test preset");
    return std::make_shared<const PresetMap>(PresetMap::from_object(parsed->as_object()));
}

// The texts of an array value, or the one text of a string value.
std::vector<std::string> texts(const PresetMap& map, std::string_view key) {
    // The three outcomes stay apart: a missing key reads as "<absent>", an empty array as no texts
    // at all, and an empty string as one empty text. The tests rely on this to tell a key that is
    // left out from one that is written empty.
    const Value* value = map.find(key);
    if (!value) return {"<absent>"};
    if (value->is_string()) return {value->as_string()};
    std::vector<std::string> out;
    for (const auto& item : value->as_array()) out.push_back(item.as_string());
    return out;
}

// Holds the inputs of build_project_settings with defaults that are valid for a plain single
// project. A test changes only the fields it is about, and may change them again and call build()
// a second time.
struct Project {
    PrinterPreset printer;
    std::shared_ptr<const PresetMap> printer_preset = preset("{}");
    std::shared_ptr<const PresetMap> process = preset("{}");
    ProjectFilaments filaments;
    FlushData flush;
    double x = 165, y = 220.5;

    // Both the name and the index come from the list's size before the new entry goes in, so the
    // first spool is "Spool 1" with index 0. Returns the project so that calls can be chained.
    Project& spool(std::string_view json, Rgb color = {255, 0, 0}) {
        filaments.filaments.push_back(
            {"Spool " + std::to_string(filaments.filaments.size() + 1), std::nullopt, preset(json),
             static_cast<std::uint32_t>(filaments.filaments.size()), color});
        return *this;
    }
    Project& mix(ProjectMix mix) {
        // Slots count from 1, hence the minus one: slots {2, 1} copy "Spool 2". The spools a mix
        // names must already be there. The copy is taken before push_back, which may move the
        // list's storage, and before the mix is moved from.
        auto first = filaments.filaments[mix.slots[0] - 1];
        first.mix = std::move(mix);
        filaments.filaments.push_back(first);
        return *this;
    }
    PresetMap build() const {
        return build_project_settings({{2, 9, 1, 0}, "Printer P", "Process Q", &printer,
                                       printer_preset.get(), process.get(), &filaments, x, y,
                                       &flush});
    }
};

TEST(ProjectSettings, PresetKeysFlattenedWithTheProcessWinning) {
    Project p;
    // Mixes strings, a number, a null and a flag to show that values of each kind end up as text.
    // "shared" and "compatible_printers" are also in the process preset, which decides both of
    // them below.
    p.printer_preset = preset(R"({"type": "machine", "inherits": "base", "nozzle_diameter":
        ["0.4", null, 0.6], "shared": "printer", "flag": true, "nothing": null,
        "compatible_printers": ["X"]})");
    p.process = preset(R"({"shared": "process", "wall_loops": 2, "compatible_printers": ["P"]})");
    p.spool("{}");
    const auto settings = p.build();
    // A null inside an array is dropped, so three items become two texts, whereas a null that is
    // the whole value becomes one empty text, as "nothing" shows.
    EXPECT_THAT(texts(settings, "nozzle_diameter"), ElementsAre("0.4", "0.6"));
    EXPECT_THAT(texts(settings, "flag"), ElementsAre("1"));
    EXPECT_THAT(texts(settings, "nothing"), ElementsAre(""));
    EXPECT_THAT(texts(settings, "shared"), ElementsAre("process"));
    EXPECT_THAT(texts(settings, "wall_loops"), ElementsAre("2"));
    EXPECT_THAT(texts(settings, "inherits"), ElementsAre("<absent>"));
    // The process's list of printers moves to this key, since compatible_printers itself is a meta
    // key that isn't carried over. The printer preset's "X" plays no part.
    EXPECT_THAT(texts(settings, "print_compatible_printers"), ElementsAre("P"));
    // One text for the one spool, equal to the first nozzle diameter although the preset lists
    // two.
    EXPECT_THAT(texts(settings, "filament_diameter_map"), ElementsAre("0.4"));
    EXPECT_THAT(texts(settings, "type"), ElementsAre("<absent>"));
    // Meta keys of the presets are dropped, but name, from and version are then set to the
    // project's own values.
    EXPECT_THAT(texts(settings, "name"), ElementsAre("project_settings"));
    EXPECT_THAT(texts(settings, "from"), ElementsAre("project"));
    EXPECT_THAT(texts(settings, "version"), ElementsAre("02.09.01.00"));
}

TEST(ProjectSettings, FilamentKeysPerFilamentAndPerVariant) {
    Project p;
    // Two variants, so this spool takes two places in the per-variant keys. Its single flow ratio
    // is repeated for both, and the third temperature, "240", has no variant and is dropped.
    p.spool(R"({"filament_extruder_variant": ["Direct Drive Standard", "Direct Drive High Flow"],
        "filament_flow_ratio": "0.98", "filament_wipe": ["1"], "filament_type": ["PLA"],
        "nozzle_temperature": ["220", "230", "240"], "filament_id": "GFA00"})");
    // With no variant list the spool counts as one variant, "Direct Drive Standard", and with no
    // filament_id it gets an empty text in filament_ids.
    p.spool(R"({"filament_flow_ratio": ["0.95"], "filament_type": ["PETG"],
        "nozzle_temperature": ["250"]})");
    p.spool(R"({"filament_extruder_variant": ["A", "B"], "filament_flow_ratio": ["0.9", "0.8"],
        "filament_type": ["PLA"], "nozzle_temperature": ["200", "210"], "filament_id": "X"})");
    const auto settings = p.build();
    // Places per spool are 2 + 1 + 2, so a per-variant key holds five texts, in spool order.
    EXPECT_THAT(texts(settings, "filament_flow_ratio"),
                ElementsAre("0.98", "0.98", "0.95", "0.9", "0.8"));
    EXPECT_THAT(texts(settings, "nozzle_temperature"),
                ElementsAre("220", "230", "250", "200", "210"));
    // This key stays at one text per filament, however many variants the filaments have.
    EXPECT_THAT(texts(settings, "filament_type"), ElementsAre("PLA", "PETG", "PLA"));
    // Only the first spool has this key, and a list with gaps couldn't be matched to the
    // filaments, so the key is left out.
    EXPECT_THAT(texts(settings, "filament_wipe"), ElementsAre("<absent>"));
    // Tells which filament each per-variant place belongs to, counted from 1.
    EXPECT_THAT(texts(settings, "filament_self_index"), ElementsAre("1", "1", "2", "3", "3"));
    EXPECT_THAT(texts(settings, "filament_extruder_variant"),
                ElementsAre("Direct Drive Standard", "Direct Drive High Flow",
                            "Direct Drive Standard", "A", "B"));
    EXPECT_THAT(texts(settings, "filament_ids"), ElementsAre("GFA00", "", "X"));
    EXPECT_THAT(texts(settings, "filament_id"), ElementsAre("<absent>"));
    EXPECT_THAT(texts(settings, "filament_map"), ElementsAre("1", "1", "1"));
    EXPECT_THAT(texts(settings, "filament_settings_id"),
                ElementsAre("Spool 1", "Spool 2", "Spool 3"));
    EXPECT_THAT(texts(settings, "filament_colour"), ElementsAre("#FF0000", "#FF0000", "#FF0000"));
    // The five here are the three filaments plus two more places, not the five variants; with five
    // filaments the mixed-colour test below gets seven.
    EXPECT_EQ(texts(settings, "inherits_group"), std::vector<std::string>(5, ""));
    EXPECT_EQ(texts(settings, "different_settings_to_system"), std::vector<std::string>(5, ""));
    // Without a mix the mixed-colour keys are left out altogether rather than written as zeros.
    EXPECT_THAT(texts(settings, "filament_is_mixed"), ElementsAre("<absent>"));
    EXPECT_THAT(texts(settings, "enable_mixed_color_sublayer"), ElementsAre("<absent>"));
}

TEST(ProjectSettings, ProjectKeys) {
    Project p;
    p.spool("{}", {0, 0, 0}).spool("{}", {255, 255, 255});
    const auto settings = p.build();
    // The matrix of two by two is written flat, with zeros on the diagonal. It isn't symmetric:
    // black and white need 560 in one direction and 80 in the other.
    EXPECT_THAT(texts(settings, "flush_volumes_matrix"), ElementsAre("0", "560", "80", "0"));
    EXPECT_THAT(texts(settings, "flush_multiplier"), ElementsAre("1"));
    EXPECT_THAT(texts(settings, "flush_multiplier_fast"), ElementsAre("1.2"));
    EXPECT_THAT(texts(settings, "printer_settings_id"), ElementsAre("Printer P"));
    EXPECT_THAT(texts(settings, "print_settings_id"), ElementsAre("Process Q"));
    // The matcher without arguments asks for an empty array, so the key must be present even when
    // the process names no printers.
    EXPECT_THAT(texts(settings, "print_compatible_printers"), ElementsAre());
    EXPECT_THAT(texts(settings, "curr_bed_type"), ElementsAre("<absent>"));
    EXPECT_THAT(texts(settings, "wipe_tower_x"), ElementsAre("165"));
    EXPECT_THAT(texts(settings, "wipe_tower_y"), ElementsAre("220.5"));

    p.printer.default_bed_type = "Textured PEI Plate";
    // The fast multiplier is written once per extruder, so two extruders repeat "1.2".
    p.printer.extruders = 2;
    // These two values pin the number format: the exponent has no padding, "1e-5" and not "1e-05",
    // and negative zero keeps its sign.
    p.x = 0.00001;
    p.y = -0.0;
    const auto dual = p.build();
    EXPECT_THAT(texts(dual, "curr_bed_type"), ElementsAre("Textured PEI Plate"));
    EXPECT_THAT(texts(dual, "flush_multiplier_fast"), ElementsAre("1.2", "1.2"));
    EXPECT_THAT(texts(dual, "wipe_tower_x"), ElementsAre("1e-5"));
    EXPECT_THAT(texts(dual, "wipe_tower_y"), ElementsAre("-0"));
}

TEST(ProjectSettings, MixedColourKeys) {
    Project p;
    p.spool("{}").spool("{}").spool("{}");
    // The mixes follow the three spools and become filaments 4 and 5. Weights 1 and 3 are divided
    // by their sum, which gives 0.2500 and 0.7500.
    p.mix({{1, 3}, {1, 3}, std::nullopt});
    // The components are written as given, "2,1", not sorted. The gradient's ends become the
    // range, and its flag becomes the per-part key.
    p.mix({{2, 1}, {1, 1}, MixGradient{0.2, 0.8, true}});
    p.filaments.sublayers = true;
    p.filaments.sublayers_changed = true;
    const auto settings = p.build();
    EXPECT_THAT(texts(settings, "enable_mixed_color_sublayer"), ElementsAre("1"));
    EXPECT_THAT(texts(settings, "filament_is_mixed"), ElementsAre("0", "0", "0", "1", "1"));
    EXPECT_THAT(texts(settings, "filament_mixed_components"), ElementsAre("", "", "", "1,3", "2,1"));
    EXPECT_THAT(texts(settings, "filament_mixed_sublayer_ratios"),
                ElementsAre("", "", "", "0.2500,0.7500", "0.5000,0.5000"));
    EXPECT_THAT(texts(settings, "filament_mixed_gradient"), ElementsAre("0", "0", "0", "0", "1"));
    EXPECT_THAT(texts(settings, "filament_mixed_gradient_range"),
                ElementsAre("", "", "", "", "0.2000,0.8000"));
    EXPECT_THAT(texts(settings, "filament_mixed_gradient_curve"), ElementsAre("", "", "", "", ""));
    EXPECT_THAT(texts(settings, "filament_mixed_gradient_per_part"),
                ElementsAre("0", "0", "0", "0", "1"));
    // Five filaments plus two give seven places; the changed sublayer setting is named in the
    // first.
    EXPECT_THAT(texts(settings, "different_settings_to_system"),
                ElementsAre("enable_mixed_color_sublayer", "", "", "", "", "", ""));

    // As long as there are mixes, a switched-off setting is written as "0" rather than left out.
    p.filaments.sublayers = false;
    p.filaments.sublayers_changed = false;
    const auto off = p.build();
    EXPECT_THAT(texts(off, "enable_mixed_color_sublayer"), ElementsAre("0"));
    EXPECT_EQ(texts(off, "different_settings_to_system"), std::vector<std::string>(7, ""));
}

TEST(ProjectSettingsText, SortedIndentedEscaped) {
    PresetMap map;
    map.set("b", Value("x\"y\\z\n\t\x01é"));
    map.set("a", Value::array());
    Value mixed = Value::array();
    // Inside an array, null and an object each become an empty text here, so the places of the
    // other items don't shift.
    for (Value v : {Value(true), Value(false), Value(3), Value(0.5), Value(nullptr),
                    Value::object(), Value("s")})
        mixed.push(v);
    // A nested array is reduced to its first item, so "second" is lost, and an empty one becomes
    // an empty text.
    Value nested = Value::array();
    nested.push(Value("first"));
    nested.push(Value("second"));
    mixed.push(nested);
    mixed.push(Value::array());
    map.set("ab", mixed);
    map.set("c", Value(nullptr));
    map.set("B", Value(7));
    // Order is by bytes: capital "B" comes before "a", and "a" before the longer "ab". An empty
    // array stays on one line, and the text ends with a line break.
    EXPECT_EQ(project_settings_text(map),
              "{\n"
              "    \"B\": \"7\",\n"
              "    \"a\": [],\n"
              "    \"ab\": [\n"
              "        \"1\",\n"
              "        \"0\",\n"
              "        \"3\",\n"
              "        \"0.5\",\n"
              "        \"\",\n"
              "        \"\",\n"
              "        \"s\",\n"
              "        \"first\",\n"
              "        \"\"\n"
              "    ],\n"
              "    \"b\": \"x\\\"y\\\\z\\n\\t\\u0001é\",\n"
              "    \"c\": \"\"\n"
              "}\n");
}

TEST(KeepsSettingKey, TheFourteenMetaKeys) {
    for (auto key : {"type", "name", "from", "include", "version", "inherits", "setting_id",
                     "filament_id", "description", "instantiation", "compatible_prints",
                     "compatible_printers", "compatible_prints_condition",
                     "compatible_printers_condition"})
        EXPECT_FALSE(keeps_setting_key(key)) << key;
    // The match is exact and minds case. "filament_ids" must be kept although "filament_id" is
    // not, as the project settings write it themselves.
    for (auto key : {"Type", "filament_ids", "names", "", "layer_height"})
        EXPECT_TRUE(keeps_setting_key(key)) << key;
}

}  // namespace
}  // namespace tl::formats::bambu
