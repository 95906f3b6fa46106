/*
 * Checks the application's Desktop object through its own methods and through named commands that
 * take JSON text. A command's answer comes back as one string: "ok " and JSON, "err " and a
 * sentence, or "bytes " and raw content. The fixtures build on AppFixture, whose data folder,
 * vault, opener and start() the tests share. The construction tests put files into the data folder
 * before a Desktop reads it, while the later fixtures start one in their constructor and work on
 * from the defaults. Many checks compare the answer with what is in memory and on disk, so that a
 * refused or failed change is seen to leave the right things alone.
 */
#include <gtest/gtest.h>

#include <cctype>

#include <sys/stat.h>

#include "app/desktop.hpp"
#include "projects/history.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

using records::Appearance;

// ---- construction -------------------------------------------------------------------------

struct CreateTest : AppFixture {};

TEST_F(CreateTest, TheDataFolderComesFromTheEnvironmentAndMustBeAbsolute) {
    // The older variable holds a usable absolute path here, so a refusal shows that a bad
    // QUILLMERE_DATA_DIR is an error and does not fall through to TINKERLOOM_DATA_DIR.
    auto relative = Desktop::create(
        {.env = tl::platform::fixed_environment(
             {{"QUILLMERE_DATA_DIR", "data"}, {"TINKERLOOM_DATA_DIR", data.string()}}),
         .vault = vault,
         .opener = opener,
         .held_lock = std::nullopt});
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error(), "QUILLMERE_DATA_DIR must be an absolute path.");
    // The refusal must come before any folder is made, including the one the older variable names.
    EXPECT_FALSE(fs::exists(data));

    // With QUILLMERE_DATA_DIR absent, the older variable alone decides the folder, and creation
    // lays out the subfolders and the lock file in it.
    auto older = Desktop::create(
        {.env = tl::platform::fixed_environment({{"TINKERLOOM_DATA_DIR", data.string()}}),
         .vault = vault,
         .opener = opener,
         .held_lock = std::nullopt});
    ASSERT_TRUE(older.has_value()) << older.error();
    EXPECT_EQ((*older)->data_dir(), data);
    EXPECT_TRUE(fs::is_directory(data / "agent-work"));
    EXPECT_TRUE(fs::is_directory(data / "projects"));
    EXPECT_TRUE(fs::is_regular_file(data / "instance.lock"));
}

TEST_F(CreateTest, ASecondDesktopOnTheSameFolderIsRefusedAndAnotherFolderRuns) {
    auto first = Desktop::create(options());
    ASSERT_TRUE(first.has_value()) << first.error();
    // `first` is still alive, so the lock has to keep out a second Desktop even within one
    // process.
    auto second = Desktop::create(options());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Quillmere is already open for this user.");
    // The lock belongs to the data folder and not to the user or the process: another folder
    // starts while `first` still runs.
    auto elsewhere = Desktop::create({.env = tl::platform::fixed_environment(
                                          {{"QUILLMERE_DATA_DIR", (base / "other").string()}}),
                                      .vault = vault,
                                      .opener = opener,
                                      .held_lock = std::nullopt});
    EXPECT_TRUE(elsewhere.has_value());
    // The first one's lock goes with it.
    first->reset();
    EXPECT_TRUE(Desktop::create(options()).has_value());
}

TEST_F(CreateTest, TheMigrationsLockIsKeptForTheSameFolderOnly) {
    // The migration takes the folder's lock itself and hands it back in held_lock. There is
    // nothing to bring over here, so its notice is empty.
    auto migration = migrate_legacy_data(
        "com.quillmere.desktop",
        tl::platform::fixed_environment({{"QUILLMERE_DATA_DIR", data.string()}}));
    ASSERT_TRUE(migration.held_lock.has_value());
    EXPECT_FALSE(migration.notice->take().has_value());
    // While the migration holds it, a second start skips the migration and takes no lock.
    auto second = migrate_legacy_data(
        "com.quillmere.desktop",
        tl::platform::fixed_environment({{"QUILLMERE_DATA_DIR", data.string()}}));
    EXPECT_FALSE(second.held_lock.has_value());

    auto with_lock = options();
    // The lock has to move into the options. Without it, create would find the folder locked by
    // this very test and refuse, as the last line of the test shows for plain options.
    with_lock.held_lock = std::move(migration.held_lock);
    auto desktop = Desktop::create(std::move(with_lock));
    ASSERT_TRUE(desktop.has_value()) << desktop.error();
    EXPECT_EQ(Desktop::create(options()).error(), "Quillmere is already open for this user.");
}

TEST_F(CreateTest, SettingsFallBackToToolsJsonThenToTheDefaults) {
    fs::create_directories(data);
    // The JSON breaks off after the key, so settings.json exists but cannot be parsed; that is
    // what sends the start on to tools.json.
    write_text(data / "settings.json", "{\"appearance\": ");
    write_text(data / "tools.json", R"({"appearance":"dark","tier":"deep"})");
    start();
    EXPECT_EQ(desktop().settings_view().appearance, Appearance::Dark);
    EXPECT_EQ(desktop().settings_view().tier, "deep");
    // The first change writes settings.json from memory and keeps the refused file aside.
    ASSERT_TRUE(desktop().store_appearance(Appearance::System).has_value());
    // The refused text is kept byte for byte under the new name, so a user's damaged settings are
    // not lost when the good ones are written.
    EXPECT_EQ(file_text(data / "settings.json.unreadable"), "{\"appearance\": ");
    // Only the appearance was changed, yet the tier that came from tools.json is in the file too:
    // a write stores the whole settings, not just the changed field.
    EXPECT_NE(file_text(data / "settings.json").find("\"tier\":\"deep\""), std::string::npos);
    EXPECT_NE(file_text(data / "settings.json").find("\"appearance\":\"system\""),
              std::string::npos);
}

TEST_F(CreateTest, WithNeitherFileTheDefaultsStartAndNothingIsWritten) {
    start();
    EXPECT_EQ(desktop().settings_view().appearance, Appearance::Light);
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    // The stored appearance again writes nothing.
    EXPECT_EQ(call_text("set_appearance", R"({"appearance":"light"})"), "ok null");
    EXPECT_FALSE(fs::exists(data / "settings.json"));
}

TEST_F(CreateTest, AStoredBambuPathThatIsNoLongerAFileGivesWayToTheDefaultInstall) {
    fs::create_directories(data);
    // The stored path exists but is a folder, so a check for mere existence would wrongly keep it.
    fs::create_directories(base / "folder");
    write_text(data / "settings.json", R"({"bambu":")" + (base / "folder").string() + R"("})");
    fs::path program = base / "programs" / "Bambu Studio" / "bambu-studio";
    fs::create_directories(program.parent_path());
    write_text(program, "");
    start({{"QUILLMERE_BAMBU_STUDIO", program.string()}});
    EXPECT_EQ(desktop().bambu_studio(), program);
    // The view has to agree with bambu_studio(), showing the program found at start and not the
    // path still in settings.json.
    EXPECT_EQ(desktop().settings_view().bambu, program.string());
    // The program found at start replaces the stored path: the next settings write stores it.
    EXPECT_EQ(call_text("set_appearance", R"({"appearance":"dark"})"), "ok null");
    // The needle ends with the closing quote, so a longer path that merely starts with the
    // program's path would not match.
    EXPECT_NE(file_text(data / "settings.json").find(R"("bambu":")" + program.string() + '"'),
              std::string::npos)
        << file_text(data / "settings.json");
    // And the next start keeps it as the stored program.
    app.reset();
    // The earlier app had to go first, since its lock would refuse this start. No
    // QUILLMERE_BAMBU_STUDIO is passed now, so the path can only come from the settings.json
    // written above.
    start();
    EXPECT_EQ(desktop().bambu_studio(), program);
}

TEST_F(CreateTest, TheDefaultProgramMustBeAnAbsolutePathOfAFile) {
    write_text(base / "bambu-studio", "");
    // Each value breaks one condition: the first is not absolute, the second names nothing, and
    // the third is a folder.
    for (std::string value : {std::string("bambu-studio"), (base / "missing").string(), base.string()}) {
        start({{"QUILLMERE_BAMBU_STUDIO", value}});
        EXPECT_EQ(desktop().bambu_studio(), std::nullopt) << value;
        // Each round starts on the same data folder, so the running app must release its lock
        // before the next one.
        app.reset();
    }
}

TEST_F(CreateTest, AStoredBambuPathThatIsMissingIsClearedWithoutADefaultInstall) {
    fs::create_directories(data);
    write_text(data / "settings.json", R"({"bambu":"/nowhere/bambu-studio"})");
    start();
    // With no default to take over, the missing path is dropped from both the program in use and
    // the view, and the start itself still succeeds.
    EXPECT_EQ(desktop().bambu_studio(), std::nullopt);
    EXPECT_EQ(desktop().settings_view().bambu, std::nullopt);
}

// ---- the settings store --------------------------------------------------------------------

struct SettingsTest : AppFixture {
    SettingsTest() { start(); }
    // Makes every later write of settings.json fail: a folder stands where the file would go.
    void break_settings_file() {
        // The file must go first, because create_directories cannot make a folder where a regular
        // file stands; removing a file that is not there does no harm. The inner folder keeps
        // settings.json from being empty, so a plain remove cannot clear it out of the way either.
        fs::remove(data / "settings.json");
        fs::create_directories(data / "settings.json" / "blocked");
    }
};

TEST_F(SettingsTest, AChangeThatCannotBeWrittenIsNotMade) {
    break_settings_file();
    auto answer = call_text("set_appearance", R"({"appearance":"dark"})");
    EXPECT_TRUE(answer.starts_with("err Couldn't save")) << answer;
    // The view still shows the old value, so memory changes only once the file is written.
    // Otherwise the running application and the next start would disagree.
    EXPECT_EQ(desktop().settings_view().appearance, Appearance::Light);
    EXPECT_TRUE(
        call_text("set_check_for_updates", R"({"on":false})").starts_with("err Couldn't save"));
    EXPECT_TRUE(desktop().settings_view().checkForUpdates);
}

TEST_F(SettingsTest, ChangesAreWrittenThenAnsweredWithTheView) {
    auto answer = call_text("set_check_for_updates", R"({"on":false})");
    EXPECT_NE(answer.find("\"checkForUpdates\":false"), std::string::npos) << answer;
    EXPECT_NE(file_text(data / "settings.json").find("\"checkForUpdates\":false"),
              std::string::npos);
    // Comparing the whole text shows that the setter's answer is the same view get_settings gives,
    // so a caller can use it without asking again.
    EXPECT_EQ(call_text("get_settings"), answer);

    // One filled slot is sent. The answer pads the unit to four slots with null, writes the color
    // in capitals and adds the absent external slot as null.
    auto ams =
        call_text("set_ams", R"({"ams":{"units":[[{"color":"#ff0000","material":"PLA"}]]}})");
    EXPECT_NE(
        ams.find(
            R"("ams":{"units":[[{"color":"#FF0000","material":"PLA"},null,null,null]],"external":null})"),
        std::string::npos)
        << ams;
    // A color that does not parse is refused, and the sentence quotes the text as it was sent.
    EXPECT_EQ(call_text("set_ams", R"({"ams":{"units":[[{"color":"red"}]]}})"),
              "err `red` is not a color like #1A2B3C.");
}

TEST_F(SettingsTest, TierAndModelFollowTheProviderOnlyOfTheirKind) {
    ASSERT_TRUE(desktop().set_tier("fast").has_value());
    EXPECT_EQ(std::get<records::VintrelProvider>(desktop().settings_view().ai.value).tier, "fast");
    // Under a Vintrel provider the model is stored in the view's own field, and the provider in
    // effect stays what it was.
    ASSERT_TRUE(desktop().set_model("gpt-x", "high").has_value());
    auto view = desktop().settings_view();
    EXPECT_EQ(view.ai.kind(), records::ProviderKind::Vintrel);
    EXPECT_EQ(view.model, "gpt-x");
}

// Builds connections that differ only in name and model, so that a test can tell from the model
// which save an entry came from.
records::ByokConnection connection(std::string name, std::string model = "m1") {
    records::ByokConnection c{};
    c.name = std::move(name);
    c.type = "openai";
    c.baseUrl = "https://api.example.com/v1";
    c.model = std::move(model);
    return c;
}

TEST_F(SettingsTest, SavedConnectionsReplaceInPlaceAndTheOneInEffectFollows) {
    // The last argument puts the connection in effect. The third save passes false, yet the
    // provider moves from m1 to m2, because "a" is already the one in effect and follows its saved
    // entry.
    ASSERT_TRUE(desktop().save_byok_connection(connection("a"), true).has_value());
    ASSERT_TRUE(desktop().save_byok_connection(connection("b"), false).has_value());
    ASSERT_TRUE(desktop().save_byok_connection(connection("a", "m2"), false).has_value());
    auto view = desktop().settings_view();
    ASSERT_EQ(view.byok.size(), 2u);
    EXPECT_EQ(view.byok[0].connection.name, "a");
    // Saving "a" again after "b" keeps it at index 0 with the new model, and the list stays at two
    // entries: the name is the key, and a match is replaced where it stands.
    EXPECT_EQ(view.byok[0].connection.model, "m2");
    EXPECT_EQ(std::get<records::ByokConnection>(view.ai.value).model, "m2");
    ASSERT_TRUE(desktop().remove_byok_connection("a").has_value());
    view = desktop().settings_view();
    ASSERT_EQ(view.byok.size(), 1u);
    // The removed connection was the one in effect, so the provider falls back to Vintrel and does
    // not keep pointing at an entry that is gone.
    EXPECT_EQ(view.ai.kind(), records::ProviderKind::Vintrel);
    // A name that is not saved removes nothing and still writes.
    fs::remove(data / "settings.json");
    ASSERT_TRUE(desktop().remove_byok_connection("zzz").has_value());
    EXPECT_TRUE(fs::exists(data / "settings.json"));
}

// Looks the key up under the same target name the application derives from a connection name, and
// gives nullopt when the store has no entry, which lets tests tell a removed key from a changed
// one.
std::optional<std::string> stored_key(tl::platform::CredentialStore& store, std::string_view name) {
    auto value = store.get(byok_credential_target(name)).value();
    if (!value) return std::nullopt;
    return value->find("apiKey")->as_string();
}

TEST_F(SettingsTest, TheKeyStepStandsWhenItsSettingsCannotBeWritten) {
    // This save happens while settings.json can still be written, so the failures below start from
    // a connection that is stored and has a key.
    ASSERT_TRUE(desktop().save_key_and_connection(connection("a"), "sk-old", false).has_value());
    // The key was saved under "a" and is found under " a ", so spaces around a name do not make a
    // different credential.
    EXPECT_EQ(stored_key(*desktop().credentials, " a "), "sk-old");
    EXPECT_TRUE(desktop().settings_view().byok[0].hasKey);

    break_settings_file();
    // A new key for a saved connection: the write's sentence, and the new key stays.
    auto saved = desktop().save_key_and_connection(connection("a", "m2"), "sk-new", false);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("Couldn't save")) << saved.error();
    EXPECT_EQ(stored_key(*desktop().credentials, "a"), "sk-new");
    // The key step comes first and is not undone when the settings write fails: the store has
    // sk-new while the listed connection still has model m1.
    EXPECT_EQ(desktop().settings_view().byok[0].connection.model, "m1");
    // A key for a connection that had none stays too.
    EXPECT_FALSE(desktop().save_key_and_connection(connection("b"), "sk-b", false).has_value());
    // Nothing in the list names "b", since its settings were never written, but its key is in the
    // store.
    EXPECT_EQ(stored_key(*desktop().credentials, "b"), "sk-b");
    // Removing: the key is gone, and the connection stays listed without it.
    EXPECT_FALSE(desktop().remove_key_and_connection("a").has_value());
    EXPECT_EQ(stored_key(*desktop().credentials, "a"), std::nullopt);
    auto view = desktop().settings_view();
    // Only "a" is listed. Its key was deleted before the settings write failed, so the entry
    // remains and hasKey has turned false to match the store.
    ASSERT_EQ(view.byok.size(), 1u);
    EXPECT_FALSE(view.byok[0].hasKey);
}

TEST_F(SettingsTest, AnEarlierKeyThatCannotBeReadBlocksNeitherSavingNorRemoving) {
    ASSERT_TRUE(desktop().save_key_and_connection(connection("a"), "sk-old", false).has_value());
    // Only reads fail from here on; writing and deleting still work. Both calls below must
    // therefore succeed without needing the old key, or a damaged entry could never be replaced or
    // removed.
    vault->fail_reads_with("the entry is damaged");
    ASSERT_TRUE(desktop().save_key_and_connection(connection("a", "m2"), "sk-new", true).has_value());
    ASSERT_TRUE(desktop().remove_key_and_connection("a").has_value());
    // Reads have to work again first, because stored_key itself reads from the credential store.
    vault->fail_reads_with(std::nullopt);
    EXPECT_EQ(stored_key(*desktop().credentials, "a"), std::nullopt);
    EXPECT_TRUE(desktop().settings_view().byok.empty());
}

TEST_F(SettingsTest, AKeyStoreThatFailsLeavesTheSettingsAlone) {
    vault->fail_with("the keyring is locked");
    // The key is stored before the settings, so its failure ends the call early: no connection is
    // listed and no settings.json appears.
    auto saved = desktop().save_key_and_connection(connection("a"), "sk", true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().find("the keyring is locked"), std::string::npos);
    EXPECT_TRUE(desktop().settings_view().byok.empty());
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    // Without a key the credential store is not asked.
    EXPECT_TRUE(desktop().save_key_and_connection(connection("a"), std::nullopt, true).has_value());
    EXPECT_EQ(desktop().settings_view().byok.size(), 1u);
    // A connection that never had a key is removed; a missing credential counts as removed.
    vault->fail_with(std::nullopt);
    EXPECT_TRUE(desktop().remove_key_and_connection("a").has_value());
}

// ---- the edit gate -------------------------------------------------------------------------

struct GateTest : AppFixture {
    GateTest() { start(); }
};

TEST_F(GateTest, RefusesInOrderAndRegistersNothingWhenItRefuses) {
    auto a = make_project("A");
    auto b = make_project("B");
    // The form of the ID is checked before anything is looked up, so this sentence comes back
    // whatever epoch is given.
    EXPECT_EQ(desktop().edit_gate.begin("not-a-uuid", 0).error(), "Invalid project or revision ID.");
    // A new design is at epoch 0, so 7 stands for a caller with an outdated view. The check on
    // running() afterwards shows that a refusal does not occupy the gate.
    EXPECT_EQ(desktop().edit_gate.begin(a.id, 7).error(),
              "This model changed in the meantime. Refresh and try again.");
    EXPECT_FALSE(desktop().edit_gate.running());

    // A preview of A still building is cancelled when A's edit passes the gate; B's is not.
    auto preview_a = desktop().designs.record(a.id)->previews->begin_preview(0, 1).value().cancel;
    auto preview_b = desktop().designs.record(b.id)->previews->begin_preview(0, 1).value().cancel;
    auto edit = desktop().edit_gate.begin(a.id, 0);
    ASSERT_TRUE(edit.has_value()) << edit.error();
    EXPECT_TRUE(preview_a.is_cancelled());
    EXPECT_FALSE(preview_b.is_cancelled());

    // One edit runs at a time over all designs. The sentence depends on whether the running edit
    // belongs to the design asked for or to another.
    EXPECT_EQ(desktop().edit_gate.begin(a.id, 0).error(), "An edit is already running for this model.");
    EXPECT_EQ(desktop().edit_gate.begin(b.id, 0).error(),
              "Another model is being edited. Wait for it or cancel it first.");
    // A refused call leaves the previews alone.
    EXPECT_FALSE(preview_b.is_cancelled());

    // cancel_edit of another design leaves the edit running; of its own design it stops it.
    EXPECT_EQ(call_text("cancel_edit", "{\"id\":\"" + b.id + "\"}"), "ok null");
    EXPECT_FALSE(edit->ticket.cancel().is_cancelled());
    EXPECT_EQ(call_text("cancel_edit", "{\"id\":\"" + a.id + "\"}"), "ok null");
    EXPECT_TRUE(edit->ticket.cancel().is_cancelled());
    // Releasing the ticket is what frees the gate here; after that B, refused above, can begin
    // with the same epoch.
    edit->ticket.release();
    EXPECT_TRUE(desktop().edit_gate.begin(b.id, 0).has_value());
}

TEST_F(GateTest, AssetFoldersNeedACanonicalIdAndCarryTheCaches) {
    auto a = make_project();
    // The ID is well formed but for its capital A. IDs name folders, so only the one canonical
    // spelling is accepted.
    EXPECT_EQ(desktop().assets_dir("A0000000-0000-4000-8000-000000000000").error(),
              "Invalid project or revision ID.");
    auto plain = desktop().assets_dir(a.id).value();
    EXPECT_EQ(plain.folder, data / "projects" / a.id / "assets");
    // Compares with the desktop's own cache object, so that every caller of assets_dir shares what
    // is already loaded instead of filling a cache of its own.
    EXPECT_EQ(plain.cache, desktop().asset_cache);
    // The plain form leaves solids null; only assets_dir_with_solids hands out the desktop's
    // solids.
    EXPECT_EQ(plain.solids, nullptr);
    EXPECT_EQ(desktop().assets_dir_with_solids(a.id).value().solids, desktop().solids);
}

// ---- design commands -----------------------------------------------------------------------

struct DesignCommands : AppFixture {
    DesignCommands() { start(); }
};

TEST_F(DesignCommands, ListOpenStepAndReadTheDisplayedModel) {
    auto project = make_project("Bracket");
    auto committed = commit_small(project);
    ASSERT_EQ(committed.revisions.size(), 1u);
    // The quotes are part of this string, so it goes into the JSON below as it is, while
    // `revision` needs its own.
    const std::string id = "\"" + project.id + "\"";

    // The design was made as Bracket and is listed as Tetra, the name it has after the commit.
    EXPECT_NE(call_text("list_projects").find("\"name\":\"Tetra\""), std::string::npos)
        << call_text("list_projects");
    auto opened = call_text("open_project", "{\"id\":" + id + "}");
    EXPECT_NE(opened.find("\"revisionCount\":1"), std::string::npos) << opened;

    const std::string revision = committed.revisions[0];
    // The mesh is answered as the raw content of the revision's model.bin, so it is compared with
    // the file itself.
    auto mesh = call("read_mesh", "{\"id\":" + id + ",\"revision\":\"" + revision + "\"}");
    EXPECT_EQ(text_of(mesh), "bytes " + file_text(data / "projects" / project.id / "revisions" /
                                                  revision / "model.bin"));

    // One step back: the displayed revision is no longer current.
    auto back =
        call_text("history", "{\"id\":" + id + ",\"epoch\":" + std::to_string(committed.epoch) +
                                 ",\"delta\":-1}");
    // One revision and a delta of -1 give revision number 0, the state before the first commit.
    // The revision's ID is still valid, but reading it is now refused because it is not the
    // displayed one.
    EXPECT_NE(back.find("\"revisionNumber\":0"), std::string::npos) << back;
    EXPECT_EQ(call_text("read_mesh", "{\"id\":" + id + ",\"revision\":\"" + revision + "\"}"),
              "err The displayed revision changed. Refresh the preview.");
    // A step forward would be possible here, so it is the epoch that refuses it: 0 was current
    // before the commit and the step back.
    EXPECT_EQ(call_text("history", "{\"id\":" + id + ",\"epoch\":0,\"delta\":1}"),
              "err " + std::string(projects::stale_history_sentence));
}

TEST_F(DesignCommands, RevealAndShowGoToTheFileManager) {
    auto project = make_project();
    EXPECT_EQ(call_text("reveal_project", "{\"id\":\"" + project.id + "\"}"), "ok null");
    EXPECT_EQ(call_text("reveal_project", R"({"id":"ABC"})"),
              "err Invalid project or revision ID.");
    // This ID has the canonical form but no design behind it, and so gets a different sentence
    // from the malformed one above.
    EXPECT_EQ(call_text("reveal_project", R"({"id":"00000000-0000-4000-8000-000000000000"})"),
              "err That design is no longer on this computer.");
    EXPECT_EQ(call_text("show_export"), "err Nothing exported yet.");
    write_text(base / "my model.3mf", "exported");
    desktop().note_export(base / "my model.3mf");
    EXPECT_EQ(call_text("show_export"), "ok null");
    EXPECT_EQ(call_text("show_data_folder"), "ok null");
    using Call = tl::platform::RecordingOpener::Call;
    // Exactly three calls are recorded, in order: the two refused reveals and the show_export
    // without an export did not reach the opener. A design is revealed by its project.json and an
    // export by its file, while the data folder is opened as a path.
    EXPECT_EQ(
        opener->calls(),
        (std::vector<Call>{{"reveal", (data / "projects" / project.id / "project.json").string()},
                           {"reveal", (base / "my model.3mf").string()},
                           {"path", data.string()}}));
    // A file manager that cannot be reached is the answer, not a success.
    opener->fail_with("The file manager is unavailable.");
    EXPECT_EQ(call_text("show_export"), "err The file manager is unavailable.");
    EXPECT_EQ(call_text("reveal_project", "{\"id\":\"" + project.id + "\"}"), "err The file manager is unavailable.");
    EXPECT_EQ(call_text("show_data_folder"),
              "err Could not open the data folder: The file manager is unavailable.");
}

TEST_F(DesignCommands, AnExportDeletedSinceIsNotShown) {
    write_text(base / "my model.3mf", "exported");
    desktop().note_export(base / "my model.3mf");
    fs::remove(base / "my model.3mf");
    // The noted path is checked again when it is shown, so a file deleted in between gives a
    // sentence and the file manager is not started.
    EXPECT_EQ(call_text("show_export"), "err That export is no longer on this computer.");
    // A folder where the file was is no export either.
    fs::create_directories(base / "my model.3mf");
    EXPECT_EQ(call_text("show_export"), "err That export is no longer on this computer.");
    EXPECT_TRUE(opener->calls().empty());
}

TEST_F(DesignCommands, RevealRefusesIdsThatAreNotCanonicalAndStartsNothing) {
    auto project = make_project();
    std::string upper = project.id;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string bare = project.id;
    std::erase(bare, '-');
    // All three spell the ID of a design that exists, in capitals, without dashes or with a
    // leading space, so only the strict form check can refuse them.
    for (const std::string& id : {upper, bare, std::string(" ") + project.id})
        EXPECT_EQ(call_text("reveal_project", "{\"id\":\"" + id + "\"}"),
                  "err Invalid project or revision ID.")
            << id;
    EXPECT_TRUE(opener->calls().empty());
}

TEST_F(DesignCommands, DraftsAnswerOnlyForTheirOwnTurn) {
    auto project = make_project();
    auto read = [&](std::string_view turn) {
        return call_text("read_draft",
                         "{\"id\":\"" + project.id + "\",\"turn\":\"" + std::string(turn) + "\"}");
    };
    EXPECT_EQ(read("t1"), "err That draft is no longer current.");
    desktop().drafts.keep(project.id, "t1", std::make_shared<const std::string>("first"));
    EXPECT_EQ(read("t1"), "bytes first");
    // Keeping t2 displaces t1 for this design. A late request for the earlier turn then gets the
    // refusal and never the newer turn's bytes.
    desktop().drafts.keep(project.id, "t2", std::make_shared<const std::string>("second"));
    EXPECT_EQ(read("t1"), "err That draft is no longer current.");
    EXPECT_EQ(read("t2"), "bytes second");
}

TEST_F(DesignCommands, CancellingAnEditTouchesOnlyThatDesign) {
    auto a = make_project("A");
    auto b = make_project("B");
    auto edit = desktop().edit_gate.begin(b.id, b.epoch);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(call_text("cancel_edit", "{\"id\":\"" + a.id + "\"}"), "ok null");
    // The edit belongs to B, so cancelling A answers ok, having nothing to stop, and must leave
    // B's token untouched.
    EXPECT_FALSE(edit->ticket.cancel().is_cancelled());
    EXPECT_EQ(call_text("cancel_edit", "{\"id\":\"" + b.id + "\"}"), "ok null");
    EXPECT_TRUE(edit->ticket.cancel().is_cancelled());
}

TEST_F(DesignCommands, ProfilesNeedADesignThatLoads) {
    auto project = make_project();
    // A design without profiles answers an empty list, not null or an error; an ID that fails the
    // form check is an error.
    EXPECT_EQ(call_text("list_profiles", "{\"id\":\"" + project.id + "\"}"), "ok []");
    EXPECT_EQ(call_text("list_profiles", R"({"id":"x"})"), "err Invalid project or revision ID.");
}

TEST_F(DesignCommands, TheSmallSlotsAnswerNullOrTheirOneValue) {
    EXPECT_EQ(call_text("forget_import"), "ok null");
    EXPECT_EQ(call_text("pending_update"), "ok null");
    EXPECT_EQ(call_text("migration_notice"), "ok null");
    *app->notice->text.lock() = "Your \"older\" designs were brought over.";
    // The notice is plain text in memory and is answered as a JSON string, with its inner quotes
    // escaped. Reading it takes it out, so the next call answers null and it is shown once.
    EXPECT_EQ(call_text("migration_notice"),
              R"(ok "Your \"older\" designs were brought over.")");
    EXPECT_EQ(call_text("migration_notice"), "ok null");
    EXPECT_NE(call_text("system_info").find("\"version\":\"1.2.0\""), std::string::npos);
}

}  // namespace
}  // namespace quillmere::app::testing
