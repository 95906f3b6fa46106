// How an edit's outcome is written: the revision, the two conversation lines or none, the
// emptied slot and the thumbnail, for every kind of outcome.
#include "editor/model_update.hpp"

#include "projects/opening.hpp"
#include "support.hpp"

namespace quillmere::editor::testing {
namespace {

// Chooses which alternative of UpdateOutcome the test hands to record_model_update.
enum class Kind { built, unchanged, failed };

// One outcome and what it must leave behind. `sentence` counts only for Kind::failed, and empty
// `lines` mean that the conversation stays without an entry.
struct UpdateRow {
    std::string name;
    Kind kind;
    std::string reply;
    records::RevisionSource source;
    bool cancelled;
    std::string sentence;  // of a failure
    std::string answer;    // "view {revision count}" or the sentence
    std::vector<std::string> lines;  // "{role}: {text}", the failure's detail after " | "
};
// Lets GoogleTest name the row in a failure message.
void PrintTo(const UpdateRow& row, std::ostream* os) {
    *os << row.name;
}

// Used below with text before and after it, so the row holds only if the sentence is recognised
// inside a longer message and not just when it is the whole error.
constexpr std::string_view copilot = "Sign in to GitHub Copilot to design with chat.";

// Blank replies differ by outcome: a built model turns "   " into "Model updated.", while an
// unchanged one stores the empty reply as it is. A cancel and the two sign-in failures write no
// lines. Other failures write two, and in these rows the chat failure also stores a reason and
// detail while the dimensions failure stores none.
const UpdateRow rows[] = {
    {"built with a blank reply", Kind::built, "   ", records::RevisionSource::Dimensions, false, "",
     "view 1", {"user: Set Width = 60", "assistant: Model updated."}},
    {"built with a reply", Kind::built, "Updated on this computer.",
     records::RevisionSource::Sample, false, "", "view 1",
     {"user: Set Width = 60", "assistant: Updated on this computer."}},
    {"unchanged with an empty reply", Kind::unchanged, "", records::RevisionSource::Chat, false, "",
     "view 0", {"user: Set Width = 60", "assistant: "}},
    {"failed after a cancel", Kind::failed, "", records::RevisionSource::Dimensions, true,
     "Edit cancelled.", "Edit cancelled.", {}},
    {"failed signed out of Copilot", Kind::failed, "", records::RevisionSource::Chat, false,
     "Quillmere: " + std::string(copilot) + " (again)", "Quillmere: " + std::string(copilot) + " (again)", {}},
    {"failed signed out of Vintrel", Kind::failed, "", records::RevisionSource::Chat, false,
     "Sign in to Vintrel to use Vintrel AI.", "Sign in to Vintrel to use Vintrel AI.", {}},
    {"failed local edit", Kind::failed, "Updated on this computer.",
     records::RevisionSource::Dimensions, false, "Add at least one feature before building.",
     "Add at least one feature before building.",
     {"user: Set Width = 60", "assistant: \u26a0 Add at least one feature before building."}},
    {"failed chat turn", Kind::failed, "", records::RevisionSource::Chat, false,
     "The model is busy.", "The model is busy.",
     {"user: Set Width = 60", "assistant: \u26a0 The model is busy. | other The model is busy."}},
};

// A new store with one saved project for each row. Members are initialized in the order declared,
// so `root` must come before `store`, and `store` before `project`, whose initializer locks it.
struct Recording : ::testing::TestWithParam<UpdateRow> {
    fs::path root = fresh_folder("store");
    tl::runtime::Mutex<projects::ProjectStore> store{projects::ProjectStore::open(root).value()};
    records::Project project = [this] {
        records::Project p{};
        p.id = projects::new_identifier();
        p.sessionId = projects::new_identifier();
        p.name = "Stand";
        auto held = store.lock();
        // The folder is made by hand because the project is saved directly here, without going
        // through a call that creates one.
        fs::create_directories(held->project_folder(p.id) / "revisions");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
        // returning a Project cannot do.
        EXPECT_TRUE(projects::save_project(*held, p).has_value());
        return p;
    }();
    ~Recording() override {
        // The overload with an error code does not report a failed removal by throwing, which
        // would end the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Runs one edit from its permission to its record, then reads the store back. The checks on the
// draft and the slot are the same for each row, whatever the outcome.
TEST_P(Recording, WritesTheOutcomeAndAlwaysEmptiesTheSlot) {
    const auto& row = GetParam();
    // The lock is a temporary that ends with this statement, so the store is free again when
    // record_model_update receives it. The 0 is the epoch expected of a new project.
    auto start = projects::check_edit_allowed(*store.lock(), project.id, 0);
    ASSERT_TRUE(start.has_value()) << start.error();
    if (row.cancelled) start->ticket.cancel().cancel();

    // Stays as it is for Kind::unchanged; the branches below replace it for the other two kinds.
    UpdateOutcome outcome = Unchanged{};
    if (row.kind == Kind::built) {
        auto built = fake_model(titled("Stand")).value();
        outcome = projects::ModelBuild{built.report, built.recipe, built.model};
    } else if (row.kind == Kind::failed) {
        outcome = Failed{row.sentence};
    }
    int drafts_dropped = 0;
    std::vector<std::string> thumbnails;
    // The sinks record calls in locals captured by reference, so these must outlive the call
    // below.
    UpdateSinks sinks{.store = store,
                      .drop_draft = [&] { ++drafts_dropped; },
                      .start_thumbnail =
                          [&](std::string id, std::string revision, tl::model::ModelDoc) {
                              EXPECT_EQ(id, project.id);
                              thumbnails.push_back(std::move(revision));
                          }};
    auto view = record_model_update(
        sinks, ModelUpdate{.ticket = start->ticket,
                           .outcome = std::move(outcome),
                           .reply = row.reply,
                           .info = projects::new_revision_info(row.source, "Set Width = 60", 5),
                           .prompt = "Set Width = 60",
                           .attachments = {},
                           .cost = std::nullopt});

    std::string answer = view ? "view " + std::to_string(view->revisionCount) : view.error();
    EXPECT_EQ(answer, row.answer);
    // Exactly one, also for failures and cancelled edits: the draft is dropped once whatever the
    // outcome.
    EXPECT_EQ(drafts_dropped, 1);
    EXPECT_EQ(thumbnails.size(), row.kind == Kind::built ? 1u : 0u);
    // The size check above does not stop the test, so the empty case is excluded here before index
    // 0 is read.
    if (view && view->revision && !thumbnails.empty()) {
        EXPECT_EQ(thumbnails[0], *view->revision);
    }

    auto stored = projects::load_history(*store.lock(), project.id).value();
    std::vector<std::string> lines;
    for (const auto& line : stored.messages) {
        std::string text = line.role + ": " + line.text;
        // A failure without a detail adds an empty string, so a line ending in a bare reason word
        // would show that the detail is absent.
        if (line.failure) text += " | " + std::string(records::word_of(line.failure->reason)) + " " + line.failure->detail.value_or("");
        lines.push_back(text);
    }
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(stored.revisions.size(), row.kind == Kind::built ? 1u : 0u);
    if (row.kind == Kind::built) {
        // at() throws if no revision was stored, where an index would read past the end.
        EXPECT_EQ(stored.history.at(0).source, row.source);
    }

    // Whatever happened, the next edit of the design is not refused as running.
    EXPECT_FALSE(store.lock()->slot().has_value());
    // Uses the stored epoch and not the 0 from the start, so the check fits whether or not the
    // outcome moved it.
    EXPECT_TRUE(projects::check_edit_allowed(*store.lock(), project.id, stored.epoch).has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, Recording, ::testing::ValuesIn(rows), [](const auto& info) {
    // Spaces are not allowed in GoogleTest names, so "failed chat turn" becomes
    // "failed_chat_turn".
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

}  // namespace
}  // namespace quillmere::editor::testing
