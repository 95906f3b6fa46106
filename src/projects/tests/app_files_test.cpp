// The data folder's own record files through the capped reader and the atomic writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projects/app_files.hpp"
#include "store_fixture.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;

struct AppFiles : ::testing::Test {
    fs::path data = fresh_folder("data");
    // The folder is removed after each test, so no settings file carries over to the next one.
    ~AppFiles() override { fs::remove_all(data); }
};

TEST_F(AppFiles, ARefusedSettingsFileIsSetAsideAtTheFirstWriteOnly) {
    write_text(data / "settings.json", "{not json");
    const auto read = read_settings_file(data);
    // The outer optional says a file was there; the refusal of its contents sits in the inner
    // result, which choose_startup_settings turns into defaults and a warning.
    ASSERT_TRUE(read.has_value());
    auto startup = records::choose_startup_settings(read, [] { return records::SettingsFileRead{}; });
    ASSERT_TRUE(startup.set_aside_refused_file);
    EXPECT_THAT(startup.warning.value(), ::testing::StartsWith("Quillmere: "));

    // save_settings takes the flag by reference and clears it once the old file has been moved,
    // which is what limits the setting aside to the first write.
    bool set_aside = startup.set_aside_refused_file;
    ASSERT_TRUE(save_settings(data, startup.settings, set_aside).has_value());
    EXPECT_FALSE(set_aside);
    EXPECT_EQ(file_text(data / "settings.json.unreadable"), "{not json");
    const std::string written = file_text(data / "settings.json");
    EXPECT_EQ(read_settings(data).value(), startup.settings);

    // A later write replaces settings.json and keeps the set-aside file as it was.
    write_text(data / "settings.json.unreadable", "kept");
    // The flag is false by now, so the planted "kept" must survive; a second move would overwrite
    // it with good settings.
    ASSERT_TRUE(save_settings(data, startup.settings, set_aside).has_value());
    EXPECT_EQ(file_text(data / "settings.json.unreadable"), "kept");
    EXPECT_EQ(file_text(data / "settings.json"), written);
    // Names starting with a dot would be temporary files left by the atomic writer.
    EXPECT_THAT(names_starting(data, "."), ::testing::IsEmpty());
}

TEST_F(AppFiles, ASettingsFileGoneMeanwhileNeedsNoSettingAside) {
    // The flag is set but there is no settings.json to move: the save must still succeed and clear
    // the flag.
    bool set_aside = true;
    ASSERT_TRUE(save_settings(data, records::Settings{}, set_aside).has_value());
    EXPECT_FALSE(set_aside);
    EXPECT_FALSE(fs::exists(data / "settings.json.unreadable"));
}

TEST_F(AppFiles, NoSettingsFileIsNotAFailure) {
    // An absent file gives an empty optional here, while read_settings reports the same case as an
    // error.
    EXPECT_FALSE(read_settings_file(data).has_value());
    EXPECT_EQ(read_settings(data).error(), "No such file or directory");
}

TEST_F(AppFiles, ASettingsFilePastItsCapIsWarnedOfByNameAndLimit) {
    // One byte past the cap is the smallest size refused; the message must speak of size, not of
    // bad JSON.
    write_text(data / "settings.json", std::string(json_file_cap + 1, ' '));
    const auto read = read_settings_file(data);
    EXPECT_EQ(read->error(), "it is larger than the 8,000,000 bytes a settings file may hold");
    auto startup = records::choose_startup_settings(read, [] { return records::SettingsFileRead{}; });
    EXPECT_EQ(startup.warning.value(),
              "Quillmere: settings.json couldn't be read (it is larger than the 8,000,000 bytes a settings "
              "file may hold); it will be kept as settings.json.unreadable at the next settings change. Using "
              "the default settings.");
}

TEST_F(AppFiles, TheUpdateMarkerRoundTrips) {
    records::Checked checked{};
    checked.checked = 1'700'000'000;
    ASSERT_TRUE(write_update_check(data, checked).has_value());
    EXPECT_EQ(file_text(data / "updates.json"), R"({"checked":1700000000})");
    EXPECT_EQ(read_update_check(data).value(), checked);
    // The writer doesn't create a missing folder, and its error names the file without the path.
    EXPECT_EQ(write_update_check(data / "missing", checked).error(),
              "Couldn't save \u201cupdates.json\u201d: No such file or directory");
}

}  // namespace
}  // namespace quillmere::projects
