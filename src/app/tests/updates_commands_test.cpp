// The update commands through the dispatcher against a scripted feed on loopback, with keys
// and signatures made by Debian's minisign: the check, the download with its progress, the
// signature sentences, the kept download, and the busy work that holds an installation up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>

#include "app/updates.hpp"
#include "signing.hpp"
#include "support.hpp"
#include "tl-http/testing/fake_server.hpp"

namespace quillmere::app::testing {
namespace {

using tl::http::testing::FakeServer;
using tl::http::testing::Reply;
using updates::testing::SigningKey;

// A function-local static is built once, on the first call, and serves the whole test process. The
// feed settings publish this key's public half and the offers are signed with the same object, so
// both must come from here: a second SigningKey would fail the check.
const SigningKey& release_key() {
    static SigningKey key;
    return key;
}
// Makes signatures that are well formed but don't match the public key the fixture configures.
const SigningKey& other_key() {
    static SigningKey key;
    return key;
}

// 300,034 bytes: a 33-byte script head, 300,000 `#` and a newline. Byte 20 falls inside the word
// Quillmere, which is where the flipped_byte row alters it.
const std::string package = "#!/bin/sh\necho 'Quillmere 1.2.1'\n" + std::string(300'000, '#') + "\n";

// `extra` is pasted between the version and the platforms, so it must be empty or end with a
// comma. Nothing is escaped: a quote or backslash in any argument would break the JSON.
std::string manifest(std::string_view version, std::string_view url, std::string_view signature,
                     std::string_view extra = R"("notes":"Faster.","pub_date":"2026-12-01T10:00:00+01:00",)") {
    return fmt::format(R"({{"version":"{}",{}"platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
                       version, extra, url, signature);
}

// What the commands answer for `manifest` at 1.2.1 with its default `extra`: pub_date comes back
// as date, and currentVersion is the "1.2.0" that AppFixture::start hands to setup_app. It is
// compared as text, so the order of the keys counts too.
constexpr std::string_view offered =
    R"({"version":"1.2.1","currentVersion":"1.2.0","notes":"Faster.","date":"2026-12-01T10:00:00+01:00"})";

struct UpdateCommands : AppFixture {
    FakeServer server;
    // Reaches the program through APPIMAGE in SetUp. Only the folder is made there; a test that
    // needs an installed file writes it itself.
    fs::path target = base / "bin" / "Quillmere.AppImage";

    void SetUp() override {
        fs::create_directories(target.parent_path());
        // Has to come first, because it creates the app whose updater settings and limits are
        // replaced below. The tests run their commands only after that, so they read the fake
        // server's feed.
        start({{"APPIMAGE", target.string()}});
        config::UpdaterSettings settings;
        settings.endpoints = {server.origin() + "/latest.json"};
        settings.pubkey = release_key().pubkey();
        // Makes the version part of the signature check: a package whose bytes verify is still
        // refused when it was signed as 1.2.0 and offered as 1.2.1.
        settings.require_signed_version = true;
        settings.dangerous_insecure_transport_protocol = true;
        app->updates->settings = settings;
        app->updates->limits.poll = std::chrono::milliseconds(5);
    }
    // The destructor's body runs before `server` is destroyed and before AppFixture drops the app
    // and deletes the folder, so transfers get up to five seconds to end while all of these still
    // exist.
    ~UpdateCommands() override { tl::http::wait_for_no_transfers(std::chrono::seconds(5)); }

    std::string package_url() const { return server.origin() + "/Quillmere.AppImage"; }
    // The signature may be any text for tests that only check: a check doesn't verify it, which is
    // why "x" is enough there. Scripting a route again replaces its reply, so a test can call this
    // first and then swap one of the two answers.
    void offer(std::string_view version, std::string signature, std::string bytes = package) {
        server.script("GET /latest.json", {Reply::json(200, manifest(version, package_url(), signature))});
        server.script("GET /Quillmere.AppImage", {Reply(200, std::move(bytes))});
    }
    std::vector<Event> progress() {
        // Events can be recorded on another thread while a command runs, so the list is read under
        // the mutex and the matches are handed back as a copy, in the order they were sent.
        std::lock_guard lock(events_mutex);
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.name == "update-progress") out.push_back(e);
        return out;
    }
};

TEST_F(UpdateCommands, ACheckFindsANewerReleaseAndKeepsItPending) {
    EXPECT_EQ(call_text("pending_update"), "ok null");
    offer("1.2.1", release_key().sign(package, "version:1.2.1"));
    EXPECT_EQ(call_text("check_for_update"), "ok " + std::string(offered));
    EXPECT_EQ(call_text("pending_update"), "ok " + std::string(offered));
    // The first 11 characters are everything before the time, which differs from run to run.
    EXPECT_EQ(file_text(data / "updates.json").substr(0, 11), R"({"checked":)");
    auto sent = server.received();
    // One request in all: the check reads the feed without fetching the package, and
    // pending_update answers from what the check kept.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(*sent[0].header("accept"), "application/json");
}

TEST_F(UpdateCommands, NoContentAnOlderAndTheSameVersionOfferNothingAndClearThePending) {
    offer("1.2.1", "x");
    EXPECT_TRUE(call_text("check_for_update").starts_with("ok {"));
    // The program runs as 1.2.0, so 1.1.9 is older and 1.2.0 is the same version; 204 means the
    // feed has nothing to say and sends no body.
    const std::vector<Reply> none = {Reply(204), Reply::json(200, manifest("1.1.9", package_url(), "x")),
                                     Reply::json(200, manifest("1.2.0", package_url(), "x"))};
    for (const auto& reply : none) {
        server.script("GET /latest.json", {reply});
        EXPECT_EQ(call_text("check_for_update"), "ok null");
        EXPECT_EQ(call_text("pending_update"), "ok null");
    }
}

TEST_F(UpdateCommands, AFailedCheckKeepsThePendingReleaseAndNotesNothing) {
    offer("1.2.1", "x");
    ASSERT_TRUE(call_text("check_for_update").starts_with("ok {"));
    // The successful check above wrote this file. With it removed, its absence at the end shows
    // that neither failing check noted a time.
    fs::remove(data / "updates.json");
    server.script("GET /latest.json", {Reply(500)});
    EXPECT_EQ(call_text("check_for_update"), "err Couldn't check for updates: the update feed has no release.");
    server.stop();
    // With the server stopped the connection itself fails, and the rest of the sentence depends on
    // the transport, so only its beginning is compared.
    EXPECT_TRUE(call_text("check_for_update").starts_with("err Couldn't check for updates: "));
    EXPECT_EQ(call_text("pending_update"), "ok " + std::string(offered));
    EXPECT_FALSE(fs::exists(data / "updates.json"));
}

// ---- downloads that fail ---------------------------------------------------------------------

struct FailedDownload {
    std::string name;
    // A callable, so the package is signed while the row's own test runs and not while gtest
    // builds the parameter table.
    std::function<std::string()> signature;
    std::function<Reply()> reply;
    std::string sentence;  // how the answer begins
};
// gtest finds this by argument-dependent lookup and names the row in its output; without it the
// parameter would be printed as raw bytes.
void PrintTo(const FailedDownload& row, std::ostream* os) { *os << row.name; }

// The "err " comes from text_of, which puts it before the sentence of each failed answer.
const std::string signature_context =
    "err The download didn't pass Quillmere's signature check, so it wasn't installed: ";

// The first three rows deliver a complete body and fail on the signature; the last three fail in
// the transfer, before there is a whole package to verify. For cut_body only the start of the
// sentence is fixed.
std::vector<FailedDownload> failed_downloads() {
    std::string flipped = package;
    // Turns the second `l` of Quillmere into `m` (0x6C to 0x6D). The length stays the same, so
    // only the signature can tell the two packages apart.
    flipped[20] ^= 1;
    const auto good = [] { return release_key().sign(package, "version:1.2.1"); };
    return {
        {"flipped_byte", good, [flipped] { return Reply(200, flipped); },
         signature_context + "the signature doesn't match the package."},
        {"signed_for_another_version", [] { return release_key().sign(package, "version:1.2.0"); },
         [] { return Reply(200, package); },
         signature_context + "the signature is for version 1.2.0, not 1.2.1."},
        {"signed_by_another_key", [] { return other_key().sign(package, "version:1.2.1"); },
         [] { return Reply(200, package); },
         signature_context + "the signature was made by another key."},
        {"missing_package", good, [] { return Reply(404, "gone"); },
         "err Couldn't download the update: download request failed with status: 404 Not Found."},
        {"stalled_body", good, [] { return Reply::stall(200, package); },
         "err Couldn't download the update: no data arrived for 300 ms."},
        {"cut_body", good, [] { return Reply::cut(200, package); }, "err Couldn't download the update: "},
    };
}

struct FailedDownloads : UpdateCommands, ::testing::WithParamInterface<FailedDownload> {};

TEST_P(FailedDownloads, AnswerTheirSentenceAndKeepNothing) {
    const auto& row = GetParam();
    // The stalled_body row expects this very figure in its sentence, so the two must change
    // together.
    app->updates->limits.stall_timeout = std::chrono::milliseconds(300);
    write_text(target, "old");
    offer("1.2.1", row.signature());
    // Replaces the good package that `offer` scripted, while the feed entry and its signature
    // stay.
    server.script("GET /Quillmere.AppImage", {row.reply()});
    // No check has run before this, so the command reads the feed itself and then downloads what
    // it finds.
    const std::string answer = call_text("install_update");
    EXPECT_TRUE(answer.starts_with(row.sentence)) << answer;
    // A failure has to lower the flag again, or each later attempt would be refused as already
    // updating. The bad download isn't kept either, so that a retry fetches the package afresh.
    EXPECT_FALSE(app->updates->installing.load());
    EXPECT_EQ(app->updates->pending_release.lock()->download, nullptr);
    EXPECT_EQ(file_text(target), "old");
}

// The row names become part of the test names, so gtest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Updates, FailedDownloads, ::testing::ValuesIn(failed_downloads()),
                         [](const auto& info) { return info.param.name; });

// ---- the background check's stop -------------------------------------------------------------

// Where the background check is when its host stops it.
struct StoppedCheck {
    std::string name;
    // 3,600,000 ms is an hour, far longer than the test, so that check is stopped before it reads
    // the feed; 0 ms lets it read at once.
    std::chrono::milliseconds first_wait;
    std::function<Reply()> feed;
    // Whether the check has got there.
    std::function<bool(const FakeServer&, const fs::path& data)> reached;
};
void PrintTo(const StoppedCheck& row, std::ostream* os) { *os << row.name; }

// One row for each place where the check can be waiting. The first has no outward sign to look
// for, so its probe is true at once; the others watch for the request at the server and for the
// noted time on disk.
std::vector<StoppedCheck> stopped_checks() {
    using namespace std::chrono_literals;
    return {
        {"waiting_for_its_first_look", 3'600'000ms, [] { return Reply(204); },
         [](const FakeServer&, const fs::path&) { return true; }},
        {"reading_a_feed_that_never_answers", 0ms, [] { return Reply::hang(); },
         [](const FakeServer& server, const fs::path&) { return server.count("GET /latest.json") == 1; }},
        // The read noted, the check waits for a wake-up or its next period.
        {"waiting_for_the_next_look", 0ms, [] { return Reply(204); },
         [](const FakeServer&, const fs::path& data) { return fs::exists(data / "updates.json"); }},
    };
}

struct StoppedChecks : UpdateCommands, ::testing::WithParamInterface<StoppedCheck> {};

// The check holds the program, and while it waits the program's own wake-up holds the check:
// only the stop breaks that ring, so that the program is let go when its host ends.
TEST_P(StoppedChecks, LetTheProgramGo) {
    const auto& row = GetParam();
    server.script("GET /latest.json", {row.feed()});
    // Set before start_updates, so that the check's first wait already uses it.
    app->updates->limits.first_wait = row.first_wait;
    const config::UpdaterSettings settings = app->updates->settings;
    {
        // Lives only for this block: its destruction at the closing brace is the stop under test,
        // and it must come before the app is let go below.
        const UpdateCheck check = start_updates(app, settings);
        // Polls for at most 2000 times 5 ms, about ten seconds, and the assertion after the loop
        // turns a check that never got there into a failure.
        for (int i = 0; i < 2000 && !row.reached(server, data); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(row.reached(server, data));
    }
    // A weak pointer watches without owning. Once the fixture's own reference is reset, it has
    // expired only if the stopped check has already given up its share.
    const std::weak_ptr<const App> held = app;
    app.reset();
    EXPECT_TRUE(held.expired()) << "the stopped check still holds the program";
}

INSTANTIATE_TEST_SUITE_P(Updates, StoppedChecks, ::testing::ValuesIn(stopped_checks()),
                         [](const auto& info) { return info.param.name; });

// ---- the kept download -----------------------------------------------------------------------

TEST_F(UpdateCommands, ARetryAfterAFailedInstallationUsesTheKeptDownload) {
    // The target's folder is gone, so the installation cannot write beside it.
    fs::remove_all(target.parent_path());
    offer("1.2.1", release_key().sign(package, "version:1.2.1"));
    const std::string first = call_text("install_update");
    EXPECT_TRUE(first.starts_with("err Couldn't start the update: couldn't replace Quillmere.AppImage: ")) << first;
    auto events = progress();
    ASSERT_GE(events.size(), 2u);
    // Position 1 is directly after the opening brace, so `downloaded` is the first key.
    EXPECT_EQ(events.front().payload.find(R"("downloaded":)"), 1u);
    // The doubled braces are literal and {0} is used twice, giving
    // {"downloaded":300034,"total":300034}.
    const std::string full = fmt::format(R"({{"downloaded":{0},"total":{0}}})", package.size());
    EXPECT_EQ(events.back().payload, full);
    EXPECT_EQ(server.count("GET /Quillmere.AppImage"), 1u);

    { std::lock_guard lock(events_mutex); this->events.clear(); }
    // The second attempt fails in the same way but takes the package from memory: a single
    // progress event reports the full size at once, and the server's count of package requests
    // stays at one.
    EXPECT_EQ(call_text("install_update"), first);
    events = progress();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, full);
    EXPECT_EQ(server.count("GET /Quillmere.AppImage"), 1u);

    // A check that finds another version drops the kept package.
    server.script("GET /latest.json", {Reply::json(200, manifest("1.2.2", package_url(), "x"))});
    ASSERT_TRUE(call_text("check_for_update").starts_with("ok {"));
    // The kept bytes belonged to 1.2.1 and must not be installed as 1.2.2.
    EXPECT_EQ(app->updates->pending_release.lock()->download, nullptr);
}

TEST_F(UpdateCommands, NothingPendingAndNothingOfferedIsUpToDate) {
    server.script("GET /latest.json", {Reply(204)});
    EXPECT_EQ(call_text("install_update"), "err Quillmere is up to date.");
    // Without a pending release the installation makes a check of its own, hence exactly one read
    // of the feed.
    EXPECT_EQ(server.count("GET /latest.json"), 1u);
    EXPECT_FALSE(app->updates->installing.load());
}

TEST_F(UpdateCommands, ASecondInstallationIsRefusedAtOnce) {
    app->updates->installing.store(true);
    EXPECT_EQ(call_text("install_update"), "err Quillmere is already updating.");
    // The flag belongs to the installation already running, so the refused call must leave it up.
    EXPECT_TRUE(app->updates->installing.load());
}

// ---- busy work -------------------------------------------------------------------------------

struct BusyRow {
    std::string name;
    // Begun in the order listed. The rows with two jobs put the one to be named last, so an answer
    // that merely took the first job begun would fail.
    std::vector<std::pair<BusyKind, std::string>> jobs;
    std::string sentence;
};
void PrintTo(const BusyRow& row, std::ostream* os) { *os << row.name; }

struct BusyRefusals : UpdateCommands, ::testing::WithParamInterface<BusyRow> {};

TEST_P(BusyRefusals, NameTheWorkToFinishFirst) {
    std::vector<std::uint64_t> numbers;
    // `begin` gives a number for each job, and `end` needs that number to close it again.
    for (const auto& [kind, name] : GetParam().jobs) numbers.push_back(app->busy->begin(kind, name));
    EXPECT_EQ(call_text("install_update"), "err " + GetParam().sentence);
    EXPECT_FALSE(app->updates->installing.load());
    // The refusal comes before any request, so busy work costs neither a check nor a download.
    EXPECT_EQ(server.received().size(), 0u);
    for (auto n : numbers) app->busy->end(n);
}

// The kind decides first: importing Zebra is named before exporting Aardvark. Within one kind the
// names are sorted, and a prefix comes first, so Lid wins over Lid2 although it began later.
// Photos and attachments carry no name, and their sentences quote none.
INSTANTIATE_TEST_SUITE_P(
    Updates, BusyRefusals,
    ::testing::Values(
        BusyRow{"export", {{BusyKind::export_model, "Lamp"}},
                "Quillmere is still exporting \u201cLamp\u201d. Update when it's done, or stop it first."},
        BusyRow{"import_before_an_export_that_sorts_first",
                {{BusyKind::export_model, "Aardvark"}, {BusyKind::import_model, "Zebra"}},
                "Quillmere is still importing \u201cZebra\u201d. Update when it's done, or stop it first."},
        BusyRow{"prefix_sorts_first", {{BusyKind::import_model, "Lid2"}, {BusyKind::import_model, "Lid"}},
                "Quillmere is still importing \u201cLid\u201d. Update when it's done, or stop it first."},
        BusyRow{"photo", {{BusyKind::photo_save, ""}},
                "Quillmere is still saving a photo. Update when it's done, or stop it first."},
        BusyRow{"attachments_before_a_photo", {{BusyKind::photo_save, ""}, {BusyKind::attach_files, ""}},
                "Quillmere is still preparing attachments for the chat. Update when it's done, or stop it first."}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateCommands, AChatTurnChangingADesignHoldsTheInstallationUp) {
    auto project = make_project("Desk lamp");
    // A second reason to refuse, begun first. The chat turn has to outrank it while the design is
    // being changed, and it shows up once the change ends.
    app->busy->begin(BusyKind::export_model, "Lamp");
    auto edit = desktop().edit_gate.begin(project.id, project.epoch);
    ASSERT_TRUE(edit.has_value());
    // Counts the turn for as long as the object lives, so it still counts below, after the edit's
    // ticket is released.
    const ChatTurnCount turn = app->busy->count_chat_turn();
    EXPECT_EQ(call_text("install_update"),
              "err The AI is still working on \u201cDesk lamp\u201d. Update when it's done, or stop it first.");
    // A turn that changes nothing does not.
    edit->ticket.release();
    auto store = desktop().designs.store().lock();
    EXPECT_EQ(check_busy(*app, *store, false).error(),
              "Quillmere is still exporting \u201cLamp\u201d. Update when it's done, or stop it first.");
}

TEST_F(UpdateCommands, CheckBusyWaitsForASaveOrATakenLockAndClosesTheRegistryWhenIdle) {
    auto project = make_project();
    {
        auto store = desktop().designs.store().lock();
        // The third argument alone turns an idle answer into Wait, with no edit open and no job
        // running.
        EXPECT_EQ(check_busy(*app, *store, true), BusyState::Wait);
        EXPECT_EQ(check_busy(*app, *store, false), BusyState::Idle);
    }
    auto edit = desktop().edit_gate.begin(project.id, project.epoch);
    ASSERT_TRUE(edit.has_value());
    {
        auto store = desktop().designs.store().lock();
        // The last argument asks for the registry to be closed, but that happens only on Idle.
        // Here the open edit gives Wait, and the job started next is still accepted.
        EXPECT_EQ(check_busy(*app, *store, false, true), BusyState::Wait);
    }
    // The returned job is a temporary that ends with this statement, so it doesn't keep the later
    // check from being Idle.
    EXPECT_TRUE(app->busy->start(BusyKind::import_model, "x").has_value());
    edit->ticket.release();
    {
        auto store = desktop().designs.store().lock();
        EXPECT_EQ(check_busy(*app, *store, false, true), BusyState::Idle);
    }
    // The Idle answer above closed the registry in the same call, so no new work can slip in
    // between the decision and the installation.
    auto refused = app->busy->start(BusyKind::import_model, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Quillmere is already updating.");
    app->busy->reopen();
}

TEST_F(UpdateCommands, ADesignChangeThatOutlastsTheWaitGivesTheSavingSentence) {
    // No patience at all: a change still open when the installation asks is reported straight away
    // instead of being waited for.
    app->updates->limits.install_wait = std::chrono::seconds(0);
    auto project = make_project();
    offer("1.2.1", release_key().sign(package, "version:1.2.1"));
    auto edit = desktop().edit_gate.begin(project.id, project.epoch);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(call_text("install_update"), "err A model is still being saved. Update when it's done.");
    // The change lock taken by a settings command counts the same.
    edit->ticket.release();
    // Taken only after the ticket is released, so the second refusal can come from this lock
    // alone. The permit is held until the test ends.
    auto permit = desktop().change_lock.try_acquire();
    ASSERT_TRUE(permit);
    EXPECT_EQ(call_text("install_update"), "err A model is still being saved. Update when it's done.");
    // An installation that gave up must leave the registry open to new work.
    EXPECT_TRUE(app->busy->start(BusyKind::photo_save).has_value());
}

// ---- the background check's decision --------------------------------------------------------

TEST(BackgroundCheck, ReadsTheFeedAtMostOnceADayWhileTheSettingIsOn) {
    // Times are in seconds, so the period passed below, 24 * hour, is 86,400.
    constexpr std::uint64_t hour = 3600, now = 1'000'000;
    struct Row {
        const char* name;
        bool on;
        // Empty when no check has been noted.
        std::optional<std::uint64_t> noted;
        bool failed, woken, due;
    };
    // A read is due from exactly one period on: 86,400 seconds ago is due, 82,800 is not. A time
    // ahead of `now` is due as well, so a clock set back can't silence the check. After a failed
    // read a wake-up doesn't try again, but the regular look does.
    const Row rows[] = {
        {"never checked", true, std::nullopt, false, false, true},
        {"23 hours ago", true, now - 23 * hour, false, false, false},
        {"25 hours ago", true, now - 25 * hour, false, false, true},
        {"exactly a day ago", true, now - 24 * hour, false, false, true},
        {"noted in the future", true, now + hour, false, false, true},
        {"setting off", false, std::nullopt, false, false, false},
        {"woken after a failed read", true, std::nullopt, true, true, false},
        {"hourly after a failed read", true, std::nullopt, true, false, true},
        {"woken after a good read", true, now - 25 * hour, false, true, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(feed_read_due(row.on, row.noted, now, 24 * hour, row.failed, row.woken), row.due) << row.name;
}

// ---- the record and the file -----------------------------------------------------------------

TEST(UpdateInfo, PassesNotesOnUnchangedUnlessTheyAreBlank) {
    updates::Release release;
    release.version = "1.2.1";
    release.current_version = "1.2.0";
    // U+2003 is an em space, so blank covers Unicode spaces and not just ASCII ones.
    release.notes = " \n\u2003\n";
    // The manifest's pub_date is a number and not a string, and the reply's date is null although
    // release.date holds text.
    release.manifest = R"({"pub_date":5})";
    release.date = "5";
    EXPECT_EQ(records::reply_body(update_info(release)),
              R"({"version":"1.2.1","currentVersion":"1.2.0","notes":null,"date":null})");
    // Notes that aren't blank keep their leading spaces, final newline and markup as they are.
    release.notes = "  Fixes <b>\n";
    EXPECT_EQ(*update_info(release).notes, "  Fixes <b>\n");
}

TEST(UpdatesFile, GivesATimeOnlyForOneWholeNumber) {
    fs::path folder = fresh_folder("updates-json");
    // Extra keys are accepted. A repeated key, text after the object, a negative or fractional
    // number and a non-object all give no time, the same as never having checked.
    const std::pair<std::string, std::optional<std::uint64_t>> rows[] = {
        {R"({"checked":42})", 42},           {R"({"checked":42,"extra":true})", 42},
        {R"({"checked":null})", std::nullopt}, {R"({"other":1})", std::nullopt},
        {R"({"checked":-5})", std::nullopt},   {R"({"checked":1.5})", std::nullopt},
        {R"({"checked":1,"checked":2})", std::nullopt}, {R"({"checked":1} x)", std::nullopt},
        {"[1]", std::nullopt}};
    for (const auto& [text, time] : rows) {
        write_text(folder / "updates.json", text);
        EXPECT_EQ(last_update_check(folder), time) << text;
    }
    // Replaces the "[1]" left by the last row: the file is written whole, not added to.
    note_update_check(folder, 77);
    EXPECT_EQ(file_text(folder / "updates.json"), R"({"checked":77})");
    fs::remove_all(folder);
    // A missing folder reads as never checked, which feed_read_due treats as due.
    EXPECT_EQ(last_update_check(folder), std::nullopt);
}

}  // namespace
}  // namespace quillmere::app::testing
