// The Bambu Studio commands through --ipc-stdio, with QUILLMERE_BAMBU_STUDIO naming a fixture
// installation and the file dialog answered by --dialog-answers.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-formats/bambu-fixture/fixture.hpp"

namespace quillmere::app::testing {
namespace {

namespace fixture = tl::formats::bambu::fixture;

// Gives each test a fresh folder with a fixture installation in it. No app is started here; the
// tests talk only to the child.
struct BambuHostTest : ::testing::Test {
    fs::path base = fresh_folder("bambu");
    // Built from `base`, so it has to stay declared after it.
    fs::path data = base / "data";
    fs::path program;
    BambuHostTest() {
        auto written = fixture::write_installation(base / "Bambu Studio", {});
        EXPECT_TRUE(written) << (written ? "" : written.error());
        if (written) program = written->program;
    }
    ~BambuHostTest() override {
        // With an error code remove_all doesn't throw, which it must not do in a destructor.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    // With nullopt the variable is still passed to the child and not left out.
    std::map<std::string, std::string> env(std::optional<fs::path> bambu) const {
        std::map<std::string, std::string> values{{"QUILLMERE_DATA_DIR", data.string()}};
        values["QUILLMERE_BAMBU_STUDIO"] = bambu ? bambu->string() : "";
        return values;
    }
    // Runs the program over `lines`; the answers by id, each the "ok" or "err" value's text.
    std::map<int, std::string> run(const std::vector<std::string>& lines, Child& child) {
        // All lines are sent before any answer is read, so the answers may come in any order and
        // are filed by id. finish() has to come before remaining_lines(), which collects what the
        // child wrote.
        for (const auto& line : lines) child.send(line);
        child.finish();
        std::map<int, std::string> by_id;
        for (const auto& line : child.remaining_lines()) {
            auto value = tl::json::parse(line);
            // Skips events and anything that isn't an answer.
            if (!value || !value->find("id")) continue;
            int id = static_cast<int>(value->find("id")->as_uint());
            // The prefix lets one comparison check both the kind of answer and its text. A request
            // without an answer reads as an empty string later and fails its check.
            if (const auto* ok = value->find("ok")) by_id[id] = "ok " + tl::json::write(*ok);
            if (const auto* err = value->find("err")) by_id[id] = "err " + err->as_string();
        }
        return by_id;
    }
};

// `args` is pasted in unquoted and must be JSON; the default is an empty object.
std::string call(int id, std::string_view cmd, std::string_view args = "{}") {
    return fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args);
}

// One child answers everything, and some questions come twice in other words, so that their
// answers can be compared with each other.
TEST_F(BambuHostTest, InstallPrintersAndColours) {
    Child child({"--ipc-stdio"}, env(program));
    auto answers = run({call(1, "bambu_install"),
                        call(2, "bambu_printer", R"({"name":"Bambu Lab X1 Carbon 0.4 nozzle"})"),
                        call(3, "bambu_printer", R"({"name":"Bambu Lab H2D 0.4 nozzle"})"),
                        call(4, "bambu_printer", R"({"name":"Nope"})"),
                        call(5, "bambu_colors", R"({"lang":"de-DE"})"),
                        call(6, "bambu_colors", R"({"lang":""})"), call(7, "bambu_colors"),
                        call(8, "bambu_printer", R"({"name":"Bambu Lab X1 Carbon 0.4 nozzle"})"),
                        call(9, "bambu_colors", R"({"lang":null})")},
                       child);
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_THAT(answers[1], ::testing::StartsWith(
                                R"(ok {"installed":true,"path":")" + program.string() +
                                R"(","version":"02.00.00.74","projects":true,"mixing":false,)"
                                R"("printers":[{"name":"Bambu Lab H2D 0.4 nozzle",)"));
    EXPECT_THAT(answers[1], ::testing::EndsWith(R"("problem":null})"));
    EXPECT_THAT(answers[2], ::testing::StartsWith(
                                R"(ok {"name":"Bambu Lab X1 Carbon 0.4 nozzle","processes":[)"));
    // The kit has the same name on both printers but another preset: its own on the X1 Carbon, and
    // PLA Basic on the H2D below.
    EXPECT_THAT(answers[2], ::testing::HasSubstr(
                                R"("defaultFilament":"Bambu PLA Basic @BBL X1C","kit":{"name":)"
                                R"("PLA Palette","preset":"Bambu PLA Palette @BBL X1C",)"));
    EXPECT_THAT(answers[3], ::testing::HasSubstr(
                                R"("defaultFilament":"Bambu PETG HF @BBL H2D","kit":{"name":)"
                                R"("PLA Palette","preset":"Bambu PLA Basic @BBL H2D",)"));
    EXPECT_EQ(answers[4], "err Bambu Studio 02.00.00.74 has no printer preset named “Nope”.");
    // The German list may mix languages: "Jadeweiß" is translated while "Black" keeps its English
    // name.
    EXPECT_THAT(answers[5], ::testing::StartsWith(
                                R"(ok [{"name":"PLA Basic","material":"PLA","colors":[{"name":)"
                                R"("Jadeweiß","color":"#FFFFFF"},{"name":"Black",)"));
    EXPECT_THAT(answers[6], ::testing::StartsWith(
                                R"(ok [{"name":"PLA Basic","material":"PLA","colors":[{"name":)"
                                R"("Jade White","color":"#FFFFFF"},)"));
    // Without a language, missing or null, the names are the English ones.
    EXPECT_EQ(answers[7], answers[6]);
    EXPECT_EQ(answers[9], answers[6]);
    // Asking again, with another printer in between, must give the same answer.
    EXPECT_EQ(answers[8], answers[2]);
}

// bambu_install still succeeds and puts the sentence in "problem", so a caller can show it; the
// other two commands fail with that same sentence.
TEST_F(BambuHostTest, WithoutAProgramEveryCommandSaysSo) {
    Child child({"--ipc-stdio"}, env(std::nullopt));
    auto answers = run({call(1, "bambu_install"), call(2, "bambu_printer", R"({"name":"x"})"),
                        call(3, "bambu_colors", R"({"lang":"en"})")},
                       child);
    const std::string sentence =
        "Bambu Studio isn't installed. Install it from bambulab.com, or locate it in Settings.";
    EXPECT_EQ(answers[1],
              R"(ok {"installed":false,"path":null,"version":null,"projects":false,)"
              R"("mixing":false,"printers":[],"problem":")" + sentence + R"("})");
    EXPECT_EQ(answers[2], "err " + sentence);
    EXPECT_EQ(answers[3], "err " + sentence);
}

TEST_F(BambuHostTest, ChoosingTheProgramThenDetectingTheNewInstallation) {
    fixture::Spec newer;
    // Differs from the default version, so the answers show which of the two installations is in
    // use.
    newer.version = {2, 9, 1, 0};
    auto second = fixture::write_installation(base / "Newer", newer);
    ASSERT_TRUE(second);
    fs::create_directories(base / "elsewhere");
    // This file exists but has the wrong name, so it is refused for its name and not for being
    // missing.
    write_text(base / "elsewhere" / "studio.sh", "");
    fs::path answers_file = base / "answers.json";
    // Four dialog answers in turn: null for a cancelled dialog, a program of the wrong name, a
    // path that doesn't exist, and the newer program by a path with a needless "." in it.
    write_text(answers_file, R"([null, ")" + (base / "elsewhere" / "studio.sh").string() + R"(", ")" +
                                 (base / "missing").string() + R"(", ")" +
                                 (base / "Newer" / "." / "bambu-studio").string() + R"("])");
    {
        Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()}, env(program));
        // One at a time: the dialogs take their answers in the order they are asked.
        std::map<int, std::string> by_id;
        for (int id = 1; id <= 5; ++id) {
            // The kind is matched exactly: "Bambu" with a capital is refused before a dialog opens
            // and uses up no answer. Calls 2 to 5 therefore get the four answers in order.
            child.send(call(id, "choose_tool", id == 1 ? R"({"kind":"Bambu"})" : R"({"kind":"bambu"})"));
            auto value = tl::json::parse(child.read_line());
            ASSERT_TRUE(value);
            by_id[id] = value->find("err") ? "err " + value->find("err")->as_string()
                                           : "ok " + tl::json::write(*value->find("ok")->find("bambu"));
        }
        child.finish();
        EXPECT_EQ(by_id[1], "err Unknown program.");
        EXPECT_EQ(by_id[2], "ok \"" + program.string() + "\"");  // cancelled: the view as it is
        EXPECT_EQ(by_id[3], "err Select bambu-studio or its AppImage.");
        EXPECT_EQ(by_id[4], "err No such file or directory");
        // The "." is gone: the path is tidied before it is stored.
        EXPECT_EQ(by_id[5], "ok \"" + second->program.string() + "\"");
        // Beside the answers file the program notes each dialog it asked for, one line each. Five
        // calls give four lines because the first never got that far.
        auto asked = file_text(fs::path(answers_file.string() + ".asked"));
        EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 4);
        EXPECT_THAT(asked, ::testing::StartsWith(
                               R"({"title":"Select the Bambu Studio program","save":false,)"
                               R"("multiple":false,"suggestedName":"",)"
                               R"("filters":[{"name":"Program","extensions":["bambu-studio",)"
                               R"("bambu-studio.exe","AppImage"]}]})"));
    }
    // The choice has to be on disk, since the next child is a new process that knows of it only
    // through the data folder.
    auto settings = file_text(data / "settings.json");
    ASSERT_NE(settings.find(second->program.string()), std::string::npos) << settings;
    // The environment still names the first installation, yet the newer version is expected: a
    // program chosen by the user goes before the variable.
    Child after({"--ipc-stdio"}, env(program));
    auto answers = run({call(1, "bambu_install"),
                        call(2, "set_ams", R"({"ams":{"units":[[{"color":" #a1b2c3 ","material":"PLA","name":"x"}]]}})"),
                        call(3, "set_ams", R"({"ams":{"units":[[],[],[],[],[]]}})")},
                       after);
    EXPECT_THAT(answers[1], ::testing::HasSubstr(R"("version":"02.09.01.00","projects":true,"mixing":true,)"));
    // The color comes back trimmed and in capitals. The comma after the tray shows that the unit
    // is filled up with further trays.
    EXPECT_THAT(answers[2], ::testing::HasSubstr(R"("ams":{"units":[[{"color":"#A1B2C3","material":"PLA","name":"x"},)"));
    EXPECT_EQ(answers[3], "err Use at most 4 AMS units.");
}

// A JSON list of n equal colors. The text isn't checked, so it can also build a list of bad ones.
std::string colour_list(std::size_t n, std::string_view colour) {
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i) list += fmt::format("{}\"{}\"", i ? "," : "", colour);
    return list + "]";
}

// Spools of one material, each a grey of its own.
std::string spool_list(std::size_t n) {
    // Steps of 3 keep the greys apart and within two hex digits: the 64th spool is #BDBDBD, 3 x 63
    // = 189.
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i)
        list += fmt::format("{}[\"#{:02X}{:02X}{:02X}\",\"PLA\"]", i ? "," : "", 3 * i, 3 * i, 3 * i);
    return list + "]";
}

// Covers the mixes themselves, the refusal of bad values and the size limit in one run of the
// child.
TEST_F(BambuHostTest, MixOptionsFromTheKitAndTheSpools) {
    Child child({"--ipc-stdio"}, env(program));
    // A spool may be given as an object or as a pair of color and material. The first request uses
    // both forms, with stray spaces and small letters that must not matter.
    auto answers = run(
        {call(1, "mix_options",
              R"({"colors":["#80CCEE"," #1a2b3c "],"spools":[{"color":"#00A0E4","material":"PLA",)"
              R"("name":"ignored"},[" #FFFFFF ","PLA"],{"color":"#80ccee","material":"PETG"}]})"),
         call(2, "mix_options", R"({"colors":[]})"),
         call(3, "mix_options", R"({"colors":["#123456"],"spools":[]})"),
         call(4, "mix_options", R"({"colors":["#808080"],"spools":[["#000000","PLA"],["#FFFFFF","PETG"],["#FFFFFF"]]})"),
         call(5, "mix_options", R"({"colors":["#123456","1A2B3C","nope"]})"),
         call(6, "mix_options", R"({"colors":["nope"],"spools":[["#00A0E4"],{"color":"#12345"}]})"),
         call(7, "mix_options", R"({"colors":[],"spools":[3]})"),
         call(8, "mix_options", R"({"colors":[],"spools":[{"material":"PLA"}]})"),
         call(9, "mix_options", "{\"colors\":" + colour_list(64, "#808080") + ",\"spools\":" +
                                    spool_list(64) + "}"),
         call(10, "mix_options", "{\"colors\":" + colour_list(65, "#808080") + "}"),
         call(11, "mix_options", "{\"colors\":[],\"spools\":" + spool_list(65) + "}")},
        child);
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // The kit gets #80CCEE from C and W in equal parts. Among the spools the third already has
    // that color, so it stands alone at 100 and its index 2 is answered. That spool is PETG, which
    // does no harm when nothing is mixed with it.
    EXPECT_THAT(answers[1], ::testing::StartsWith(
              R"(ok [{"color":"#80CCEE","kit":{"components":[{"key":"C","color":"#00A0E4","spool":null},)"
              R"({"key":"W","color":"#FFFFFF","spool":null}],"ratios":[50,50],"predicted":"#80CCEE",)"
              R"("deltaE":0.0,"accuracy":"measured"},"spools":{"components":[{"key":"","color":"#80CCEE",)"
              R"("spool":2}],"ratios":[100],"predicted":"#80CCEE","deltaE":0.0,"accuracy":"measured"}},)"
              R"({"color":"#1A2B3C","kit":{"components":[)"));
    // The second color has no spool of its own, so it is mixed from spools 0 and 1, the two of
    // PLA. The PETG spool is left out.
    EXPECT_THAT(answers[1], ::testing::HasSubstr(R"("spools":{"components":[{"key":"","color":"#00A0E4","spool":0},)"
                                                 R"({"key":"","color":"#FFFFFF","spool":1}],"ratios":[)"));
    EXPECT_EQ(answers[2], "ok []");
    EXPECT_THAT(answers[3], ::testing::StartsWith(R"(ok [{"color":"#123456","kit":{)"));
    EXPECT_THAT(answers[3], ::testing::EndsWith(R"(},"spools":null}])"));
    // Spools of two materials, and a spool without one, never mix.
    EXPECT_THAT(answers[4], ::testing::EndsWith(R"(},"spools":null}])"));
    // The first bad color in the list is the one named: "#123456" passes, "1A2B3C" lacks its #,
    // and "nope" is never reached.
    EXPECT_EQ(answers[5], "err “1A2B3C” isn't a #RRGGBB color.");
    EXPECT_EQ(answers[6], "err “#12345” isn't a #RRGGBB color.");  // the spools come first
    // A spool of the wrong shape fails while the arguments are read, and the message names the
    // argument and the command.
    EXPECT_EQ(answers[7], "err invalid args `spools` for command `mix_options`: invalid type: "
                          "integer `3`, expected struct SpoolRequest");
    EXPECT_EQ(answers[8], "err invalid args `spools` for command `mix_options`: missing field `color`");
    EXPECT_THAT(answers[9], ::testing::StartsWith(R"(ok [{"color":"#808080","kit":{)"));
    // Each colour: its record, a kit mix of two parts and a spool mix of two.
    EXPECT_EQ(std::count(answers[9].begin(), answers[9].end(), '{'), 64 * 7);
    // 64 colors together with 64 spools were accepted above, so the limit is for each list and not
    // for their sum. Either list alone can exceed it.
    EXPECT_EQ(answers[10], "err Ask for at most 64 colors and spools at a time.");
    EXPECT_EQ(answers[11], "err Ask for at most 64 colors and spools at a time.");
}

// Pins down which failure is answered when a request has several: the shape of the arguments, the
// limit, the missing program, damaged recipes, and only then a bad color.
TEST_F(BambuHostTest, MixOptionsFailuresComeInTheirOrder) {
    fixture::Spec broken;
    // Only the recipes are spoiled; the installation is otherwise written as usual.
    broken.damaged = {"recipes"};
    auto damaged = fixture::write_installation(base / "Damaged", broken);
    ASSERT_TRUE(damaged);
    Child with_broken({"--ipc-stdio"}, env(damaged->program));
    auto answers = run({call(1, "mix_options", R"({"colors":[]})"),
                        call(2, "mix_options", R"({"colors":["nope"],"spools":null})"),
                        call(3, "mix_options", R"({"colors":"#FFFFFF"})")},
                       with_broken);
    EXPECT_THAT(answers[1], ::testing::StartsWith("err Bambu Studio's color mixing recipes are damaged: "));
    // The recipes are read before the colors are looked at: an empty list and a bad color both end
    // in the same sentence about the recipes.
    EXPECT_EQ(answers[2], answers[1]);
    // A text in place of the list is refused before the recipes are opened.
    EXPECT_THAT(answers[3], ::testing::StartsWith("err invalid args `colors` for command `mix_options`: "));

    // Without a program the limit still comes first.
    Child without({"--ipc-stdio"}, env(std::nullopt));
    // Every "x" is a bad color too, and no program is there, so this request has three faults and
    // must report the limit. The second request is within the limit and must report the missing
    // program, not its color.
    answers = run({call(1, "mix_options", "{\"colors\":" + colour_list(65, "x") + "}"),
                   call(2, "mix_options", R"({"colors":["x"]})")},
                  without);
    EXPECT_EQ(answers[1], "err Ask for at most 64 colors and spools at a time.");
    EXPECT_EQ(answers[2], "err Bambu Studio isn't installed. Install it from bambulab.com, or locate it in Settings.");
}

}  // namespace
}  // namespace quillmere::app::testing
