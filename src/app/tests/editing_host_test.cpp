// Editing a design end to end through --ipc-stdio with the real kernel: a sample built in, a
// change previewed, read and committed, the history stepped back and forth, and the ghost and
// placements of its features.
#include "base64.hpp"
#include "child_process.hpp"
#include "host_session.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::testing {
namespace {

// The key must be present and hold an unsigned number; there is no fallback for a missing one.
std::uint64_t number(const tl::json::Value& view, std::string_view key) {
    return view.find(key)->as_uint();
}

// One long run in a single child process, where every step builds on the state left by the one
// before. The order of the calls can't be changed without also changing the expected counts and
// epochs.
TEST(EditingHost, ASampleIsPreviewedCommittedSteppedThroughAndInspected) {
    fs::path base = fresh_folder("editing-host");
    // The data folder is given through the environment, so the child works in the test's own
    // folder, and its files can be inspected there afterwards.
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);

    auto created = s.ok("create_project", "{}");
    const std::string id = created.find("id")->as_string();
    // An open fragment without braces. json_text supplies the quotes and escapes, so none are
    // written around the id.
    const std::string design = R"("id":)" + json_text(id);

    // The sample, built on this computer.
    auto sampled = s.ok("local_edit", "{" + design + R"(,"epoch":0,"dimensions":{},"example":"phone-stand"})");
    EXPECT_EQ(sampled.find("name")->as_string(), "Phone stand");
    EXPECT_EQ(number(sampled, "revisionCount"), 1u);
    EXPECT_EQ(sampled.find("history")->as_array().at(0).find("label")->as_string(),
              "Sample: Phone stand");
    EXPECT_EQ(sampled.find("history")->as_array().at(0).find("source")->as_string(), "sample");
    // A reference into `sampled`, which therefore has to stay alive and unchanged while the lines
    // are read.
    const auto& lines = sampled.find("messages")->as_array();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("text")->as_string(), "Build the phone stand sample");
    EXPECT_EQ(lines[1].find("text")->as_string(), "Updated on this computer.");
    // Creating the design sent no event; the one seen here comes from building the sample.
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].find("event")->as_string(), "model-progress");
    EXPECT_EQ(s.events[0].find("payload")->find("text")->as_string(), "Building…");
    std::uint64_t epoch = number(sampled, "epoch");
    // Fixed to the sample's epoch and not updated later, so after the commit the same text serves
    // as a stale request.
    const std::string at = design + R"(,"epoch":)" + std::to_string(epoch);

    // A one-dimension change set, previewed and read.
    const std::string wider =
        R"("changes":{"parameters":[{"id":"width","label":"Width","value":90,"min":50,"max":120,"step":1}]})";
    auto previewed = s.ok("preview_edit", "{" + at + "," + wider + R"(,"generation":1})");
    EXPECT_EQ(number(previewed, "generation"), 1u);
    EXPECT_EQ(previewed.find("recipe")->find("parameters")->as_array().at(0).find("value")->as_number(),
              90.0);
    EXPECT_NE(previewed.find("report"), nullptr);
    auto preview_model = s.model("read_preview", "{" + design + R"(,"generation":1})");
    EXPECT_EQ(preview_model.objects.at(0).name, "Phone stand");
    // Generation 2 was never previewed. Only a generation that was built can be read.
    EXPECT_EQ(s.err("read_preview", "{" + design + R"(,"generation":2})"),
              "That preview is no longer available.");
    EXPECT_EQ(s.err("preview_edit", "{" + at + R"(,"generation":3})"),
              "Pass exactly one of `changes` (edits by id) or `recipe` (complete).");
    EXPECT_EQ(s.err("preview_edit", "{" + at + R"(,"changes":7,"generation":4})")
                  .rfind("Invalid changes: ", 0),
              0u);

    // Committed: the preview's build is taken, so its generation is no longer readable.
    auto committed = s.ok("commit_edit", "{" + at + "," + wider + R"(,"label":"Wider"})");
    // The sample is the first revision, so the new one is at index 1 of the history, with the
    // caller's label and the source "editor" in place of "sample".
    EXPECT_EQ(number(committed, "revisionCount"), 2u);
    EXPECT_EQ(committed.find("history")->as_array().at(1).find("label")->as_string(), "Wider");
    EXPECT_EQ(committed.find("history")->as_array().at(1).find("source")->as_string(), "editor");
    EXPECT_EQ(s.err("read_preview", "{" + design + R"(,"generation":1})"),
              "That preview is no longer available.");
    // The same request as before apart from the generation, refused now because the commit moved
    // the epoch on.
    EXPECT_EQ(s.err("preview_edit", "{" + at + "," + wider + R"(,"generation":5})"),
              "This model changed in the meantime. Refresh and try again.");
    epoch = number(committed, "epoch");
    // The epoch is current and the changes are valid, so the number given for `coalesce` is the
    // only thing wrong. Nothing is committed, and the epoch stays usable for the step back.
    EXPECT_EQ(s.err("commit_edit", "{" + design + R"(,"epoch":)" + std::to_string(epoch) +
                                       "," + wider + R"(,"label":"x","coalesce":3})")
                  .rfind("invalid args `coalesce` for command `commit_edit`", 0),
              0u);

    // Back and forward through the history.
    auto back = s.ok("history", "{" + design + R"(,"epoch":)" + std::to_string(epoch) +
                                    R"(,"delta":-1})");
    EXPECT_EQ(number(back, "revisionNumber"), 1u);
    // The sample's own width, before it was changed to 90.
    EXPECT_EQ(back.find("recipe")->find("parameters")->as_array().at(0).find("value")->as_number(),
              75.0);
    // Takes the epoch from the answer to the step back, not the one used for that step.
    auto forward = s.ok("history", "{" + design + R"(,"epoch":)" +
                                       std::to_string(number(back, "epoch")) + R"(,"delta":1})");
    EXPECT_EQ(number(forward, "revisionNumber"), 2u);
    EXPECT_EQ(forward.find("recipe")->find("parameters")->as_array().at(0).find("value")->as_number(),
              90.0);

    // The ghost of the cable slot and the placements of both features.
    auto ghost = s.model("feature_ghost", "{" + design + R"(,"path":"cable"})");
    // The ghost is a model of the one feature, even though a cut leaves no solid of its own in the
    // finished part.
    EXPECT_EQ(ghost.regions.size(), 1u);
    EXPECT_EQ(s.err("feature_ghost", "{" + design + R"(,"path":"stand/x"})"),
              "The model has no part `stand/x`.");
    auto placed = s.ok("placements", "{" + design + "}");
    ASSERT_TRUE(placed.is_object());
    std::vector<std::string> keys;
    // Collected in the order they arrive, so the comparison also checks the order: features as the
    // recipe lists them, not by name, which would put "cable" first.
    for (const auto& member : placed.as_object()) keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"stand", "cable"}));
    const auto& cable = *placed.find("cable");
    EXPECT_EQ(cable.find("op")->as_string(), "cut");
    // Counted from 0, so 1 is the second feature.
    EXPECT_EQ(cable.find("feature")->as_uint(), 1u);
    EXPECT_EQ(cable.find("copies")->as_uint(), 1u);
    EXPECT_EQ(cable.find("instances")->as_array().at(0).as_array().size(), 16u);
    EXPECT_EQ(cable.find("bounds")->as_array().size(), 2u);

    // The committed revision is on disk with its model.
    child.finish();
    // The child has to end before its exit status can be read; its error text is shown if the
    // status isn't 0.
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // Uses the revision named by the commit's answer. Stepping back and forward has not removed
    // its folder.
    const fs::path revision = base / "data" / "projects" / id / "revisions" /
                              committed.find("revision")->as_string();
    EXPECT_TRUE(fs::is_regular_file(revision / "model.bin"));
    // With an error code passed in, a failed clean-up doesn't throw and can't fail the test.
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

}  // namespace
}  // namespace quillmere::app::testing
