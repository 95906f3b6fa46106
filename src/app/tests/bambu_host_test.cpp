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

struct BambuHostTest : ::testing::Test {
    fs::path base = fresh_folder("bambu");
    fs::path data = base / "data";
    fs::path program;
    BambuHostTest() {
        auto written = fixture::write_installation(base / "Bambu Studio", {});
        EXPECT_TRUE(written) << (written ? "" : written.error());
        if (written) program = written->program;
    }
    ~BambuHostTest() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    std::map<std::string, std::string> env(std::optional<fs::path> bambu) const {
        std::map<std::string, std::string> values{{"QUILLMERE_DATA_DIR", data.string()}};
        values["QUILLMERE_BAMBU_STUDIO"] = bambu ? bambu->string() : "";
        return values;
    }
    // Runs the program over `lines`; the answers by id, each the "ok" or "err" value's text.
    std::map<int, std::string> run(const std::vector<std::string>& lines, Child& child) {
        for (const auto& line : lines) child.send(line);
        child.finish();
        std::map<int, std::string> by_id;
        for (const auto& line : child.remaining_lines()) {
            auto value = tl::json::parse(line);
            if (!value || !value->find("id")) continue;
            int id = static_cast<int>(value->find("id")->as_uint());
            if (const auto* ok = value->find("ok")) by_id[id] = "ok " + tl::json::write(*ok);
            if (const auto* err = value->find("err")) by_id[id] = "err " + err->as_string();
        }
        return by_id;
    }
};

std::string call(int id, std::string_view cmd, std::string_view args = "{}") {
    return fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args);
}

TEST_F(BambuHostTest, InstallPrintersAndColours) {
    Child child({"--ipc-stdio"}, env(program));
    auto answers = run({call(1, "bambu_install"),
                        call(2, "bambu_printer", R"({"name":"Bambu Lab X1 Carbon 0.4 nozzle"})"),
                        call(3, "bambu_printer", R"({"name":"Bambu Lab H2D 0.4 nozzle"})"),
                        call(4, "bambu_printer", R"({"name":"Nope"})"),
                        call(5, "bambu_colors", R"({"lang":"de-DE"})"),
                        call(6, "bambu_colors", R"({"lang":""})"), call(7, "bambu_colors"),
                        call(8, "bambu_printer", R"({"name":"Bambu Lab X1 Carbon 0.4 nozzle"})")},
                       child);
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_THAT(answers[1], ::testing::StartsWith(
                                R"(ok {"installed":true,"path":")" + program.string() +
                                R"(","version":"02.00.00.74","projects":true,"mixing":false,)"
                                R"("printers":[{"name":"Bambu Lab H2D 0.4 nozzle",)"));
    EXPECT_THAT(answers[1], ::testing::EndsWith(R"("problem":null})"));
    EXPECT_THAT(answers[2], ::testing::StartsWith(
                                R"(ok {"name":"Bambu Lab X1 Carbon 0.4 nozzle","processes":[)"));
    EXPECT_THAT(answers[2], ::testing::HasSubstr(
                                R"("defaultFilament":"Bambu PLA Basic @BBL X1C","kit":{"name":)"
                                R"("PLA Palette","preset":"Bambu PLA Palette @BBL X1C",)"));
    EXPECT_THAT(answers[3], ::testing::HasSubstr(
                                R"("defaultFilament":"Bambu PETG HF @BBL H2D","kit":{"name":)"
                                R"("PLA Palette","preset":"Bambu PLA Basic @BBL H2D",)"));
    EXPECT_EQ(answers[4], "err Bambu Studio 02.00.00.74 has no printer preset named “Nope”.");
    EXPECT_THAT(answers[5], ::testing::StartsWith(
                                R"(ok [{"name":"PLA Basic","material":"PLA","colors":[{"name":)"
                                R"("Jadeweiß","color":"#FFFFFF"},{"name":"Black",)"));
    EXPECT_THAT(answers[6], ::testing::StartsWith(
                                R"(ok [{"name":"PLA Basic","material":"PLA","colors":[{"name":)"
                                R"("Jade White","color":"#FFFFFF"},)"));
    EXPECT_EQ(answers[7], "err command bambu_colors missing required key lang");
    EXPECT_EQ(answers[8], answers[2]);
}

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
    newer.version = {2, 9, 1, 0};
    auto second = fixture::write_installation(base / "Newer", newer);
    ASSERT_TRUE(second);
    fs::create_directories(base / "elsewhere");
    write_text(base / "elsewhere" / "studio.sh", "");
    fs::path answers_file = base / "answers.json";
    write_text(answers_file, R"([null, ")" + (base / "elsewhere" / "studio.sh").string() + R"(", ")" +
                                 (base / "missing").string() + R"(", ")" +
                                 (base / "Newer" / "." / "bambu-studio").string() + R"("])");
    {
        Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()}, env(program));
        // One at a time: the dialogs take their answers in the order they are asked.
        std::map<int, std::string> by_id;
        for (int id = 1; id <= 5; ++id) {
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
        EXPECT_EQ(by_id[5], "ok \"" + second->program.string() + "\"");
        auto asked = file_text(fs::path(answers_file.string() + ".asked"));
        EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 4);
        EXPECT_THAT(asked, ::testing::StartsWith(
                               R"({"title":"Select the Bambu Studio program","save":false,)"
                               R"("multiple":false,"suggestedName":"",)"
                               R"("filters":[{"name":"Program","extensions":["bambu-studio",)"
                               R"("bambu-studio.exe","AppImage"]}]})"));
    }
    auto settings = file_text(data / "settings.json");
    ASSERT_NE(settings.find(second->program.string()), std::string::npos) << settings;
    Child after({"--ipc-stdio"}, env(program));
    auto answers = run({call(1, "bambu_install"),
                        call(2, "set_ams", R"({"ams":{"units":[[{"color":" #a1b2c3 ","material":"PLA","name":"x"}]]}})"),
                        call(3, "set_ams", R"({"ams":{"units":[[],[],[],[],[]]}})")},
                       after);
    EXPECT_THAT(answers[1], ::testing::HasSubstr(R"("version":"02.09.01.00","projects":true,"mixing":true,)"));
    EXPECT_THAT(answers[2], ::testing::HasSubstr(R"("ams":{"units":[[{"color":"#A1B2C3","material":"PLA","name":"x"},)"));
    EXPECT_EQ(answers[3], "err Use at most 4 AMS units.");
}

}  // namespace
}  // namespace quillmere::app::testing
