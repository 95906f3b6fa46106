// The photo commands through the dispatcher: the raw body and headers as a host hands them
// over, the save dialog of the window (faked) or its absence, and the busy-job registry.
#include <gtest/gtest.h>

#include "support.hpp"

namespace quillmere::app::testing {
namespace {

// The fixture is read as text and copied to bytes, the form a raw request body takes.
std::vector<std::uint8_t> photo_bytes() {
    std::string text = file_text(QM_PHOTO_FIXTURE);
    return {text.begin(), text.end()};
}

// Answers every dialog with `answer`, and notes what was asked.
class ChosenPath final : public tl::platform::SaveDialog {
  public:
    explicit ChosenPath(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    // Returns a copy of the stored answer each time, so one dialog can serve several saves in a
    // test. No answer stands for a cancelled dialog.
    boost::asio::awaitable<std::optional<std::string>> choose(
        tl::platform::SaveDialogRequest request) override {
        suggested.push_back(request.suggested_name);
        co_return answer_;
    }
    // Suggested names in the order they were asked for.
    std::vector<std::string> suggested;

  private:
    std::optional<std::string> answer_;
};

// Each test starts with a running app and a design that has one committed revision. at(0) throws
// if the commit left no revision, so a broken setup fails here rather than in a test body.
struct PhotoCommands : AppFixture {
    PhotoCommands() {
        start();
        project = commit_small(make_project("Lamp"));
        revision = project.revisions.at(0);
    }
    records::Project project;
    std::string revision;

    // Only builds the path; the file need not exist. The store's lock is held just for this
    // function, so it is released before the caller sends its next command.
    fs::path photo() {
        auto store = desktop().designs.store().lock();
        return store->project_folder(project.id) / "revisions" / revision / "photo.png";
    }
    // Sends a command with a binary body and headers, as opposed to call, which takes JSON
    // arguments.
    Answer raw_call(std::string name, std::vector<std::uint8_t> body,
                    std::map<std::string, std::string> headers) {
        Call c;
        c.name = std::move(name);
        c.args = RawBody{std::move(body), std::move(headers)};
        Answered answered;
        // If the dispatcher does not take the call, this returns a failure at once instead of
        // waiting for a reply.
        if (!dispatch(app, std::move(c), answered.reply())) return failure("not taken");
        return answered.wait();
    }
    // The start of a successful answer, cut just before the value of "updated", which changes from
    // run to run. Callers therefore compare with starts_with.
    std::string summary() const {
        return "ok {\"id\":\"" + project.id + "\",\"name\":\"" + project.name + "\",\"updated\":";
    }
};

TEST_F(PhotoCommands, SetThenClearARevisionsPhoto) {
    const auto png = photo_bytes();
    auto set = text_of(raw_call("set_photo_thumbnail", png,
                                {{"photo-project", project.id}, {"photo-revision", revision}}));
    EXPECT_TRUE(set.starts_with(summary())) << set;
    std::string stored = file_text(photo());
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), png);

    auto cleared = call_text("clear_photo_thumbnail",
                             R"({"id":")" + project.id + R"(","revision":")" + revision + R"("})");
    EXPECT_TRUE(cleared.starts_with(summary())) << cleared;
    EXPECT_FALSE(fs::exists(photo()));
}

// For a raw row the headers are used and args is ignored; for a JSON row it is the other way
// round.
struct RefusalRow {
    std::string what;
    std::string command;
    bool raw;
    std::map<std::string, std::string> headers;
    std::string args;  // for a JSON call; {ID} and {REV} stand for the design's
    std::string answer;
};
void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.what;
}

// PhotoCommands is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
struct PhotoRefusals : PhotoCommands, ::testing::WithParamInterface<RefusalRow> {};

TEST_P(PhotoRefusals, ChangeNothing) {
    const RefusalRow& row = GetParam();
    // The rows are written before any design exists, so the placeholders are filled in at run
    // time. The search restarts from the beginning after each replacement, which ends only because
    // no value contains its own placeholder.
    const auto fill = [&](std::string text) {
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"{ID}", project.id}, {"{REV}", revision}})
            for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
                text.replace(at, key.size(), value);
        return text;
    };
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : row.headers) headers[name] = fill(value);
    Answer answer =
        row.raw ? raw_call(row.command, photo_bytes(), headers) : call(row.command, fill(row.args));
    EXPECT_EQ(text_of(answer), row.answer);
    // Besides the sentence, each refusal must leave no photo on disk.
    EXPECT_FALSE(fs::exists(photo()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhotoRefusals,
    ::testing::Values(RefusalRow{"a picture sent as JSON",
                                 "set_photo_thumbnail",
                                 false,
                                 {},
                                 "{}",
                                 "err Send the picture as PNG bytes."},
                      RefusalRow{"no project header",
                                 "set_photo_thumbnail",
                                 true,
                                 {{"photo-revision", "{REV}"}},
                                 "",
                                 "err The request has no photo-project."},
                      RefusalRow{"a revision the design doesn't list",
                                 "set_photo_thumbnail",
                                 true,
                                 {{"photo-project", "{ID}"},
                                  {"photo-revision", "00000000-0000-4000-8000-000000000000"}},
                                 "",
                                 "err That revision no longer exists."},
                      RefusalRow{"clearing without a revision",
                                 "clear_photo_thumbnail",
                                 false,
                                 {},
                                 R"({"id":"{ID}"})",
                                 "err command clear_photo_thumbnail missing required key revision"},
                      RefusalRow{"saving a picture sent as JSON",
                                 "save_photo",
                                 false,
                                 {},
                                 "{}",
                                 "err Send the picture as PNG bytes."}));

TEST_F(PhotoCommands, SavingWritesWhereTheDialogChoseAndRegistersABusyJob) {
    const auto png = photo_bytes();
    // The chosen path has no extension, so the command has to add .png itself, and the answer must
    // name the file actually written.
    auto dialog = std::make_shared<ChosenPath>((base / "desk lamp").string());
    app->save_dialog = dialog;
    auto saved = text_of(raw_call("save_photo", png, {{"photo-name", "Desk%20lamp"}}));
    EXPECT_EQ(saved, "ok \"" + (base / "desk lamp.png").string() + "\"");
    // The header arrives percent-encoded: Desk%20lamp is decoded to "Desk lamp" and gets .png
    // before the dialog sees it.
    EXPECT_EQ(dialog->suggested, std::vector<std::string>{"Desk lamp.png"});
    std::string written = file_text(base / "desk lamp.png");
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), png);
    // One job was registered and it has ended.
    EXPECT_TRUE(app->busy->running().empty());
    // Job numbers count up from 1, so getting 2 here proves that the save began exactly one job.
    EXPECT_EQ(app->busy->begin(BusyKind::photo_save), 2u);
}

TEST_F(PhotoCommands, SavingIsRefusedOnceAnInstallationHasClosedTheRegistry) {
    auto dialog = std::make_shared<ChosenPath>((base / "lamp").string());
    app->save_dialog = dialog;
    // With no job running there is nothing to return, and passing true also closes the registry to
    // new jobs until reopen is called.
    ASSERT_FALSE(app->busy->least(true));  // what an installation's last check does
    EXPECT_EQ(text_of(raw_call("save_photo", photo_bytes(), {})),
              "err Quillmere is already updating.");
    EXPECT_FALSE(fs::exists(base / "lamp.png"));
    app->busy->reopen();
    // The same request to the same dialog now succeeds, so the closed registry was the only reason
    // for the refusal.
    EXPECT_EQ(text_of(raw_call("save_photo", photo_bytes(), {})),
              "ok \"" + (base / "lamp.png").string() + "\"");
    EXPECT_TRUE(app->busy->running().empty());
}

TEST_F(PhotoCommands, ACancelledOrMissingDialogAnswersNullAndAWrongExtensionIsRefused) {
    const auto png = photo_bytes();
    EXPECT_EQ(text_of(raw_call("save_photo", png, {})), "ok null");  // no window
    app->save_dialog = std::make_shared<ChosenPath>(std::nullopt);
    EXPECT_EQ(text_of(raw_call("save_photo", png, {})), "ok null");
    // Another extension is neither replaced nor extended: both lamp.jpg and lamp.jpg.png must be
    // missing afterwards.
    app->save_dialog = std::make_shared<ChosenPath>((base / "lamp.jpg").string());
    EXPECT_EQ(text_of(raw_call("save_photo", png, {})), "err Use the .png extension.");
    EXPECT_FALSE(fs::exists(base / "lamp.jpg"));
    EXPECT_FALSE(fs::exists(base / "lamp.jpg.png"));
    // No save got as far as a busy job.
    EXPECT_EQ(app->busy->begin(BusyKind::photo_save), 1u);
}

TEST(BusyJobs, ListsTheRunningJobsUntilEachEnds) {
    BusyJobs jobs;
    const auto first = jobs.begin(BusyKind::photo_save);
    // The name is optional; giving it to one job only shows that the list keeps each job's own
    // details.
    const auto second = jobs.begin(BusyKind::photo_save, "lamp.png");
    EXPECT_NE(first, second);
    jobs.end(first);
    jobs.end(first);  // already gone: nothing else is touched
    auto running = jobs.running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].number, second);
    EXPECT_EQ(running[0].name, "lamp.png");
    jobs.end(second);
    EXPECT_TRUE(jobs.running().empty());
    EXPECT_GT(jobs.begin(BusyKind::photo_save), second);  // numbers are never reused
}

}  // namespace
}  // namespace quillmere::app::testing
