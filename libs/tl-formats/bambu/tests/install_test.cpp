/*
 * Builds small Bambu Studio folders on disk and checks what find_bambu_installation makes of them:
 * an installation with its version, folder and preset index, or a sentence for the user. The path
 * handed in leads to a program; a Windows program's version comes from a record scanned out of its
 * bytes, a Linux one's from BBL.json, and that index also gives the preset names and paths.
 * Further tests call the scan directly with small chunks, and the last ones work in memory on
 * PresetMap and on reading setting values as text and numbers. Each test builds its own data, so
 * their order does not matter.
 */
#include "tl-formats/bambu/install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "support.hpp"

namespace tl::formats::bambu {
namespace {

using testing::FixtureTree;
using testing::TempDir;
using testing::write_file;

// ---- finding the installation ------------------------------------------------------------

struct FindCase {
    std::string name;
    fixture::Spec spec;
    // The path handed over, relative to the installation folder ("" is the folder itself).
    std::string given;
    std::string version;  // the version text, or the failure with {folder}, {program}, {index}
    friend void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }
};

// The offset and size place the version record within the program's bytes, so a case can put it at
// the very start, flush with the end or across a cut.
fixture::Spec windows(BambuVersion version, std::size_t offset = 4096, std::size_t size = 0) {
    fixture::Spec spec;
    spec.layout = fixture::Layout::Windows;
    spec.version = version;
    spec.record_offset = offset;
    spec.program_size = size;
    return spec;
}
// Applies a change to a default Spec, so a case shows just what differs from the intact Linux
// installation that the default describes.
fixture::Spec with(auto change) {
    fixture::Spec spec;
    change(spec);
    return spec;
}

std::string fill(std::string text, const fs::path& folder) {
    auto put = [&](std::string_view mark, const fs::path& path) {
        // The search starts again from the front after each replacement, so an inserted path must
        // not contain the mark itself.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), path.string());
    };
    // The closing brace belongs to the mark, so {program} does not match inside {program.exe} and
    // these calls may stand in any order.
    put("{program.exe}", folder / "bambu-studio.exe");
    put("{program}", folder / "bambu-studio");
    put("{index}", folder / "resources" / "profiles" / "BBL.json");
    put("{folder}", folder);
    return text;
}

class FindInstallation : public ::testing::TestWithParam<FindCase> {};

// Success and failure share one expected text. If the outcome is of the wrong kind, its text
// differs too, and the failure message shows what was really answered. The folder reported is the
// installation's, even when the given path named the program.
TEST_P(FindInstallation, AnswersTheVersionOrTheSentence) {
    const auto& c = GetParam();
    FixtureTree tree(c.spec);
    auto found = find_bambu_installation(c.given.empty() ? tree.folder : tree.folder / c.given);
    std::string expected = fill(c.version, tree.folder);
    if (found) {
        EXPECT_EQ(found->version().text(), expected);
        EXPECT_EQ(found->folder(), tree.folder);
    } else {
        EXPECT_EQ(found.error(), expected);
    }
}

const std::string missing_index = "Bambu Studio's printer profiles are missing ({index}).";

// Version parts are padded to two digits, and a part of 100 stays whole. A record needs 16 bytes:
// at offset 100 a program of 116 bytes still holds it, one of 115 does not. An AppImage path is
// taken at its word: the file is not there, and the search does not turn to the bambu-studio
// beside it, which the first case finds. The sentence names the folder that was searched, hence
// {folder}/resources. An index that is absent, damaged or without entries gives one and the same
// sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindInstallation,
    ::testing::Values(
        FindCase{"the folder, Linux program", {}, "", "02.00.00.74"},
        FindCase{"the Linux program itself", {}, "bambu-studio", "02.00.00.74"},
        FindCase{"the Windows program itself", windows({2, 0, 3, 54}), "bambu-studio.exe",
                 "02.00.03.54"},
        FindCase{"a folder holding only the Windows program", windows({1, 10, 2, 76}), "",
                 "01.10.02.76"},
        FindCase{"a part of 100 or more printed in full", windows({2, 0, 100, 1}), "",
                 "02.00.100.01"},
        FindCase{"the Linux version from BBL.json",
                 with([](auto& s) { s.version = {2, 10, 0, 0}; }), "", "02.10.00.00"},
        FindCase{"a record at the very start", windows({2, 9, 1, 0}, 0), "", "02.09.01.00"},
        FindCase{"a record that ends with the file", windows({2, 9, 1, 0}, 100, 116), "",
                 "02.09.01.00"},
        FindCase{"a record cut short before the end", windows({2, 9, 1, 0}, 100, 115), "",
                 "Can't tell which version of Bambu Studio {program.exe} is."},
        FindCase{"no record", with([](auto& s) {
                     s.layout = fixture::Layout::Windows;
                     s.record = false;
                 }),
                 "", "Can't tell which version of Bambu Studio {program.exe} is."},
        FindCase{"an AppImage path names the program, whatever its suffix's case",
                 {}, "Bambu_Studio.appimage", "Bambu Studio isn't installed in {folder}. Install it from bambulab.com or choose its folder."},
        FindCase{"no program in the folder", {}, "resources",
                 "Bambu Studio isn't installed in {folder}/resources. Install it from "
                 "bambulab.com or choose its folder."},
        FindCase{"no index", with([](auto& s) { s.missing = {"index"}; }), "", missing_index},
        FindCase{"a damaged index", with([](auto& s) { s.damaged = {"index"}; }), "",
                 missing_index},
        FindCase{"an index without entries", with([](auto& s) {
                     s.printers = false;
                     s.escaping_sub_paths = false;
                 }),
                 "", missing_index}),
    [](const auto& info) {
        // GoogleTest wants letters, digits and underscores in these names, so other characters
        // become underscores; two names that differ in punctuation alone would collide. The cast
        // is needed because isalnum is undefined for negative char values.
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// This suite name does not clash with the fixture above, whose instances are registered as
// Cases/FindInstallation. The AppImage is empty, so its version has to come from the index.
TEST(FindInstallation, AnAppImageBesideTheIndexIsTheProgram) {
    FixtureTree tree;
    write_file(tree.folder / "Bambu_Studio-x86_64.AppImage", "");
    auto found = find_bambu_installation(tree.folder / "Bambu_Studio-x86_64.AppImage");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->folder(), tree.folder);
}

// A program whose name differs from ours only in letter case, as a copy from Windows may have
// it: found through its own path and through the folder, and read as the program it is.
TEST(FindInstallation, TheProgramsNameIgnoresLetterCase) {
    struct Row {
        fixture::Spec spec;
        // The name the fixture writes, the name it is then renamed to, and the version expected.
        // There is a row for each layout because the version comes from the program in one and
        // from the index in the other.
        std::string written, stored, version;
    };
    const Row rows[] = {
        {windows({2, 0, 3, 54}), "bambu-studio.exe", "Bambu-Studio.EXE", "02.00.03.54"},
        {{}, "bambu-studio", "BAMBU-STUDIO", "02.00.00.74"},
    };
    for (const auto& row : rows) {
        FixtureTree tree(row.spec);
        fs::rename(tree.folder / row.written, tree.folder / row.stored);
        for (const fs::path& given : {tree.folder / row.stored, tree.folder}) {
            auto found = find_bambu_installation(given);
            ASSERT_TRUE(found) << given << ": " << found.error();
            EXPECT_EQ(found->version().text(), row.version) << given;
            EXPECT_EQ(found->folder(), tree.folder) << given;
        }
        EXPECT_TRUE(is_program_file_name(row.stored));
    }
}

// A matching name is not enough. The search also has to see that the entry is a file, or either of
// these directories would pass for a program.
TEST(FindInstallation, AFolderNamedLikeTheProgramIsNoProgram) {
    TempDir dir;
    fs::create_directories(dir.path() / "bambu-studio");
    fs::create_directories(dir.path() / "bambu-studio.exe");
    auto found = find_bambu_installation(dir.path());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "Bambu Studio isn't installed in " + dir.path().string() +
                                 ". Install it from bambulab.com or choose its folder.");
}

// Four numeric parts are required: three, five, an empty one and letters are refused, and 65536 is
// one more than 16 bits hold. The index lists a valid printer, so the answer is about the version
// and not about missing profiles.
TEST(FindInstallation, ALinuxVersionThatDoesNotReadIsRefused) {
    for (std::string version : {"2.0.0", "02.00.00.65536", "a.b.c.d", "1.2.3.4.5", "1..2.3"}) {
        TempDir dir;
        write_file(dir.path() / "bambu-studio", "");
        write_file(dir.path() / "resources/profiles/BBL.json",
                   R"({"version":")" + version +
                       R"(","machine_list":[{"name":"P","sub_path":"p.json"}]})");
        auto found = find_bambu_installation(dir.path());
        ASSERT_FALSE(found) << version;
        EXPECT_EQ(found.error(), "Can't tell which version of Bambu Studio " +
                                     (dir.path() / "bambu-studio").string() + " is.");
    }
}

// ---- the version scan ----------------------------------------------------------------------

TEST(VersionScan, ARecordAcrossEveryChunkBoundaryIsFound) {
    // Every place of the record around a boundary of a small chunk, and a false start just
    // before it.
    for (std::size_t offset = 40; offset < 72; ++offset) {
        TempDir dir;
        // Offsets 40 to 71 meet each position within a chunk of 32 once. The record's 16 bytes
        // straddle the boundary at 64 for offsets 49 to 63, where a scan that drops the tail of
        // the previous chunk would miss it. The program runs on to 40 bytes past the record's
        // start, so its end plays no part.
        auto spec = windows({2, 9, 1, 7}, offset, offset + 40);
        auto written = fixture::write_installation(dir.path(), spec);
        ASSERT_TRUE(written);
        auto version = scan_version_resource(written->program, 32);
        // The result has two levels: the outer one says that the scan went through, the inner one
        // that it found a version.
        ASSERT_TRUE(version && *version) << offset;
        EXPECT_EQ((*version)->text(), "02.09.01.07") << offset;
    }
}

TEST(VersionScan, OnlyTheFirstMatchCounts) {
    TempDir dir;
    std::string bytes(64, '\0');
    const unsigned char sig[8] = {0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00};
    std::memcpy(&bytes[50], sig, 8);  // the first match, with only 14 bytes after its start
    write_file(dir.path() / "p.exe", bytes.substr(0, 64));
    auto version = scan_version_resource(dir.path() / "p.exe", 16);
    // 50 + 16 = 66 lies past the 64 bytes, yet running out of bytes is no read error: the scan
    // succeeds with an empty answer. The search turns such an answer into the sentence that it
    // can't tell the version.
    ASSERT_TRUE(version);
    EXPECT_FALSE(*version);
}

TEST(VersionScan, A300MegabyteProgramIsScannedInChunkSizedMemory) {
    // With the record 6 bytes before a boundary, even its 8-byte signature is split, 6 bytes in
    // one chunk and 2 in the next.
    constexpr std::size_t chunk = 1 << 20;
    TempDir dir;
    // The record straddles the boundary of chunk 200.
    auto spec = windows({2, 10, 0, 3}, 200 * chunk - 6, 300u << 20);
    auto written = fixture::write_installation(dir.path(), spec);
    ASSERT_TRUE(written) << written.error();
    // The peak that ru_maxrss reports does not fall again, so the first reading is taken after the
    // fixture is written; otherwise the memory used for writing would count as the scan's. The
    // limit of 8 MiB leaves room for a few chunks but not for a 300 MiB file.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto version = scan_version_resource(written->program, chunk);
    getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(version && *version);
    EXPECT_EQ((*version)->text(), "02.10.00.03");
    // ru_maxrss is in kilobytes: the peak grows by about one chunk, never by the file.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024);
}

// ---- the index -----------------------------------------------------------------------------

TEST(PresetIndex, WalksTheListsInOrderAndKeepsTheFirstPlace) {
    // The folder holds an empty program and the index but none of the listed presets, so the index
    // has to be read without opening the files it names.
    TempDir dir;
    write_file(dir.path() / "bambu-studio", "");
    // Entries that would leave the profiles folder are dropped: a .. step, also behind
    // backslashes, a rooted path and a drive letter. Two dots inside a name, as in b..c.json, are
    // no such step and stay. An entry without a text name or without a path is skipped, as is a
    // list that is no array, and the lists after it are still read.
    write_file(dir.path() / "resources/profiles/BBL.json", R"({
      "version": "02.00.00.74",
      "filament_list": [
        {"name": "F1", "sub_path": "filament/first.json"},
        {"name": "F2", "sub_path": "filament\\second.json"},
        {"name": "F1", "sub_path": "filament/again.json"},
        {"name": "Up", "sub_path": "../up.json"},
        {"name": "Up later", "sub_path": "filament\\..\\up.json"},
        {"name": "Rooted", "sub_path": "/etc/hostname"},
        {"name": "Drive", "sub_path": "C:\\x.json"},
        {"name": "Dots", "sub_path": "filament/b..c.json"},
        {"name": 5, "sub_path": "filament/n.json"},
        {"name": "No path"},
        "not an entry"
      ],
      "machine_list": [{"name": "Same", "sub_path": "machine/same.json"}],
      "unknown_list": {"name": "not a list"},
      "process_list": [{"name": "Same", "sub_path": "process/same.json"}],
      "machine_model_list": [{"name": "Model", "sub_path": "machine/model.json"}]
    })");
    auto found = find_bambu_installation(dir.path());
    ASSERT_TRUE(found) << found.error();
    const auto& profiles = found->profiles_folder();
    EXPECT_EQ(profiles, dir.path() / "resources/profiles/BBL");
    // The repeated F1 is listed once, at its first place, but its path is the later one,
    // again.json.
    EXPECT_THAT(found->preset_names(PresetKind::Filament),
                ::testing::ElementsAre("F1", "F2", "Dots"));
    EXPECT_EQ(found->preset_path(PresetKind::Filament, "F1"), profiles / "filament/again.json");
    EXPECT_EQ(found->preset_path(PresetKind::Filament, "F2"), profiles / "filament/second.json");
    EXPECT_EQ(found->preset_path(PresetKind::Filament, "Dots"), profiles / "filament/b..c.json");
    // A dropped entry is simply unknown. Preset names match by exact letter case, unlike the
    // program's file name.
    EXPECT_EQ(found->preset_path(PresetKind::Filament, "Up"), std::nullopt);
    EXPECT_EQ(found->preset_path(PresetKind::Filament, "f1"), std::nullopt);
    // The kinds keep separate names, so Same leads to a printer file and to a process file.
    EXPECT_EQ(found->preset_path(PresetKind::Printer, "Same"), profiles / "machine/same.json");
    EXPECT_EQ(found->preset_path(PresetKind::Process, "Same"), profiles / "process/same.json");
    EXPECT_THAT(found->preset_names(PresetKind::PrinterModel), ::testing::ElementsAre("Model"));
}

TEST(PresetIndex, AnIndexThatIsAnArrayIsMissingProfiles) {
    TempDir dir;
    write_file(dir.path() / "bambu-studio", "");
    // Valid JSON of the wrong shape is answered like an absent index.
    write_file(dir.path() / "resources/profiles/BBL.json", "[]");
    auto found = find_bambu_installation(dir.path());
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error(), ::testing::HasSubstr("printer profiles are missing"));
}

TEST(PresetIndex, AnIndexPastTheCapIsMissingProfiles) {
    TempDir dir;
    write_file(dir.path() / "bambu-studio", "");
    // The index is well formed, with a version and a printer, so nothing but its size can be the
    // reason for refusal. The padding alone is as long as the cap, and the rest carries the file
    // past it.
    std::string big = R"({"version":"02.00.00.74","machine_list":[{"name":"P","sub_path":"p.json"}],"pad":")";
    big += std::string(json_file_cap, 'x') + "\"}";
    write_file(dir.path() / "resources/profiles/BBL.json", big);
    auto found = find_bambu_installation(dir.path());
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error(), ::testing::HasSubstr("printer profiles are missing"));
}

// ---- values --------------------------------------------------------------------------------

struct ValueCase {
    std::string name;
    std::string json;  // the value of key "k"
    // The value's own text, or that of a list's first element. If that element has none, as with
    // null, later elements are not tried.
    std::optional<std::string> text;
    // The texts of the elements that have one. Booleans become 1 and 0, numbers keep their
    // spelling, so 1.0 stays 1.0, and a nested list gives its inner text.
    std::vector<std::string> texts;
    // The first of the texts above, with an empty text counted as none: ["", "PLA"] gives nothing
    // and does not go on to PLA, while [null, {}, "a"] gives a.
    std::optional<std::string> first;
    // Texts that do not read as finite numbers are left out, so this list can be shorter than
    // texts and positions in the two need not agree: " 0.4", "x", "0.6" gives 0.4 and 0.6.
    std::vector<double> numbers;
    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class SettingValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SettingValues, ReadEveryWay) {
    const auto& c = GetParam();
    // The case's JSON is spliced in as the value of k, so the find below has a key to meet and its
    // result can be followed at once.
    auto parsed = tl::json::parse(R"({"k":)" + c.json + "}");
    ASSERT_TRUE(parsed);
    auto map = PresetMap::from_object(parsed->as_object());
    EXPECT_EQ(setting_text(*map.find("k")), c.text);
    EXPECT_EQ(setting_texts(map, "k"), c.texts);
    EXPECT_EQ(first_text(map, "k"), c.first);
    EXPECT_EQ(setting_numbers(map, "k"), c.numbers);
}

using S = std::vector<std::string>;
using N = std::vector<double>;
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingValues,
    ::testing::Values(
        ValueCase{"a list of texts", R"(["0.4", "0.6"])", "0.4", S{"0.4", "0.6"}, "0.4", N{0.4, 0.6}},
        ValueCase{"an empty list", "[]", std::nullopt, S{}, std::nullopt, N{}},
        ValueCase{"nested true", "[[true]]", "1", S{"1"}, "1", N{1}},
        ValueCase{"false", "false", "0", S{"0"}, "0", N{0}},
        ValueCase{"a float", "0.4", "0.4", S{"0.4"}, "0.4", N{0.4}},
        ValueCase{"an integer", "256", "256", S{"256"}, "256", N{256}},
        ValueCase{"a whole float", "1.0", "1.0", S{"1.0"}, "1.0", N{1.0}},
        ValueCase{"a negative integer", "-3", "-3", S{"-3"}, "-3", N{-3}},
        ValueCase{"texts that do not all read", R"([" 0.4", "x", "0.6", "nan", "inf"])", " 0.4",
                  S{" 0.4", "x", "0.6", "nan", "inf"}, " 0.4", N{0.4, 0.6}},
        ValueCase{"an empty first text", R"(["", "PLA"])", "", S{"", "PLA"}, std::nullopt, N{}},
        ValueCase{"elements without text left out", R"([null, {}, "a", [], 2])", std::nullopt,
                  S{"a", "2"}, "a", N{2}},
        ValueCase{"a text kept untrimmed", R"(" PLA ")", " PLA ", S{" PLA "}, " PLA ", N{}},
        ValueCase{"null", "null", std::nullopt, S{}, std::nullopt, N{}},
        ValueCase{"an object", R"({"a":1})", std::nullopt, S{}, std::nullopt, N{}}),
    [](const auto& info) {
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A missing key reads the same as null: no text, an empty list and no error.
TEST(SettingValues, AMissingKeyHasNoText) {
    PresetMap map;
    EXPECT_EQ(setting_text(map, "k"), std::nullopt);
    EXPECT_TRUE(setting_texts(map, "k").empty());
    EXPECT_EQ(first_text(map, "k"), std::nullopt);
}

TEST(PresetMapOrder, RepeatsMergesAndRemovals) {
    auto parsed = tl::json::parse(R"({"a":1,"b":2,"a":3,"c":4,"d":5})");
    auto map = PresetMap::from_object(parsed->as_object());
    // Walks the map afresh at each call and writes keys in the map's own order, so an expectation
    // checks places as well as values. The first one shows that a repeated key keeps its first
    // place and takes its last value.
    auto keys = [&] {
        std::string out;
        for (const auto& [k, v] : map) out += k + "=" + tl::json::write(v) + " ";
        return out;
    };
    EXPECT_EQ(keys(), "a=3 b=2 c=4 d=5 ");
    // A new key goes to the end, while setting a known one replaces its value where it stands.
    map.set("e", 6);
    map.set("b", 7);
    EXPECT_EQ(keys(), "a=3 b=7 c=4 d=5 e=6 ");
    map.remove("b");  // the last key takes the freed place
    EXPECT_EQ(keys(), "a=3 e=6 c=4 d=5 ");
    // d is the last key itself, so no other key moves; removing an unknown key changes nothing.
    map.remove("d");
    map.remove("zz");
    EXPECT_EQ(keys(), "a=3 e=6 c=4 ");
    // The removal of b moved e from the end to second place, so this shows that the lookup by name
    // followed it there.
    EXPECT_EQ(tl::json::write(*map.find("e")), "6");
}

}  // namespace
}  // namespace tl::formats::bambu
