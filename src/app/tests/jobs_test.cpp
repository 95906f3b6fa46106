/*
 * Checks how long-running work reports back to the app: when a cancel check fires, how a blocking
 * job's result becomes a value or an error sentence, and which events progress and drafts send.
 * The first two tests need no app; the rest share a fixture that starts one and compare the exact
 * JSON payloads it emits. Draft tests publish a model for a project and turn, then read it back
 * through the read_draft command, so the store, the event and the command are checked together.
 * Order matters there: a draft must be readable by the time its event arrives, and a closed turn
 * must take no more drafts.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "jobs.hpp"
#include "turns.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

TEST(CancelChecks, StopAsTheirKindSays) {
    projects::CancelToken token;
    auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto future = std::chrono::steady_clock::now() + std::chrono::hours(1);
    auto on_token = cancel_on(token);
    auto never = never_cancel();
    auto timed = cancel_on_or_after(token, future);
    // This token is never cancelled, so a true answer can come only from the deadline, which
    // already lies one second back.
    auto expired = cancel_on_or_after(projects::CancelToken(), past);
    EXPECT_FALSE(on_token());
    EXPECT_FALSE(timed());
    EXPECT_TRUE(expired());
    // The same check objects are asked before and after this call, so they have to look at the
    // token each time rather than remember its state from when they were made.
    token.cancel();
    EXPECT_TRUE(on_token());
    EXPECT_TRUE(timed());
    EXPECT_FALSE(never());
}

TEST(BlockingJobs, AValueComesBackAsItIsAndAFaultAsTheRuntimesLine) {
    tl::runtime::Runtime runtime;
    // The lambda is called on the spot and block_on runs the awaitable it returns. The runtime
    // goes in as a parameter, which lives in the coroutine frame, so the body does not lean on the
    // lambda object's lifetime.
    auto outcome = runtime.block_on(
        [](tl::runtime::Runtime& rt) -> boost::asio::awaitable<std::vector<std::string>> {
            std::vector<std::string> seen;
            auto ok = rt.spawn_blocking([]() -> std::expected<int, std::string> { return 7; });
            auto refused = rt.spawn_blocking(
                []() -> std::expected<int, std::string> { return std::unexpected("No."); });
            auto faulty = rt.spawn_blocking(
                []() -> std::expected<int, std::string> { throw std::runtime_error("boom"); });
            auto ok_done = co_await ok.result();
            auto refused_done = co_await refused.result();
            auto faulty_done = co_await faulty.result();
            // A job can fail in two ways, by returning an error or by throwing, and job_value
            // folds both into one expected: 7 stays a value, "No." stays as written, and the
            // exception becomes the runtime's sentence.
            auto a = job_value<int>(std::move(ok_done));
            auto b = job_value<int>(std::move(refused_done));
            auto c = job_value<int>(std::move(faulty_done));
            seen.push_back(a ? std::to_string(*a) : a.error());
            seen.push_back(b ? std::to_string(*b) : b.error());
            seen.push_back(c ? std::to_string(*c) : c.error());
            // The runtime picks the job's id, so the expected sentence is built from it here and
            // compared with the real one after the run.
            seen.push_back("task " + std::to_string(faulty.id()) + " panicked with message boom");
            co_return seen;
        }(runtime));
    EXPECT_EQ(outcome[0], "7");
    EXPECT_EQ(outcome[1], "No.");
    EXPECT_EQ(outcome[2], outcome[3]);
}

struct ProgressTest : AppFixture {
    ProgressTest() { start(); }
};

TEST_F(ProgressTest, ImportProgressSendsAStatusThenTheCounts) {
    auto callback = import_progress_callback(app, {"p1", "t1"});
    callback({"Repairing part 1 of 2…", 1, 2});
    // Called with the same kind of argument but sends nothing; if it did, the count of three below
    // would be off.
    silent_progress()({"never sent", 1, 1});
    // The quote in the turn id must come out escaped, while the closing script tag must pass
    // through unchanged.
    emit_model_progress(*app, {"p1", "t\"1"}, "tool", "a</script>");
    auto seen = events_seen();
    // One progress call makes two events and the model progress adds the third. The assertion
    // stops the test before a missing event is indexed.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "model-progress");
    EXPECT_EQ(
        seen[0].payload,
        R"({"projectId":"p1","turnId":"t1","kind":"status","text":"Repairing part 1 of 2…"})");
    EXPECT_EQ(seen[1].name, "import-progress");
    EXPECT_EQ(seen[1].payload,
              R"({"projectId":"p1","done":1,"total":2,"text":"Repairing part 1 of 2…"})");
    EXPECT_EQ(seen[2].payload,
              R"({"projectId":"p1","turnId":"t\"1","kind":"tool","text":"a</script>"})");
}

tl::model::ModelDoc tetrahedron(float size) {
    tl::model::Mesh mesh;
    // Each face is wound so that its normal points outwards: 0, 2, 1 on the base gives a normal
    // along negative z.
    mesh.vertices = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return tl::model::ModelDoc::from_mesh(std::move(mesh));
}

std::string encoded(const tl::model::ModelDoc& doc) {
    // value() throws if encoding fails, which ends the test there instead of comparing empty
    // bytes. Different sizes encode differently, so the bytes tell which draft was read.
    auto bytes = doc.encode().value();
    return {bytes.begin(), bytes.end()};
}

TEST_F(ProgressTest, DraftsAreStoredBeforeTheirEventAndTheNewestWins) {
    std::vector<std::string> found_at_event;
    // The store is read inside the event handler: announcing a draft before storing it would
    // record "missing" here, which a read after publish_draft returns could not reveal.
    on_event = [this, &found_at_event](const Event& e) {
        auto draft = desktop().drafts.read("p1", "t1");
        found_at_event.push_back(e.payload + (draft ? " found" : " missing"));
    };
    ASSERT_TRUE(publish_draft(*app, {"p1", "t1"}, tetrahedron(10), 1).has_value());
    ASSERT_TRUE(publish_draft(*app, {"p1", "t1"}, tetrahedron(20), 2).has_value());
    EXPECT_EQ(found_at_event,
              (std::vector<std::string>{
                  R"({"projectId":"p1","turnId":"t1","kind":"draft","text":"1"} found)",
                  R"({"projectId":"p1","turnId":"t1","kind":"draft","text":"2"} found)"}));
    EXPECT_EQ(text_of(call("read_draft", R"({"id":"p1","turn":"t1"})")),
              "bytes " + encoded(tetrahedron(20)));

    // A new turn of the same design replaces the draft; the old turn's id no longer reads.
    ASSERT_TRUE(publish_draft(*app, {"p1", "t2"}, tetrahedron(30), 1).has_value());
    EXPECT_EQ(call_text("read_draft", R"({"id":"p1","turn":"t1"})"),
              "err That draft is no longer current.");
    EXPECT_EQ(call_text("read_draft", R"({"id":"p2","turn":"t2"})"),
              "err That draft is no longer current.");
    // Removing is for the turn that owns the draft only.
    desktop().drafts.drop("p1", "t1");
    EXPECT_EQ(text_of(call("read_draft", R"({"id":"p1","turn":"t2"})")),
              "bytes " + encoded(tetrahedron(30)));
    desktop().drafts.drop("p1", "t2");
    EXPECT_EQ(call_text("read_draft", R"({"id":"p1","turn":"t2"})"),
              "err That draft is no longer current.");
}

TEST_F(ProgressTest, ADraftAfterItsTurnClosedIsNotKept) {
    std::vector<std::string> events;
    on_event = [&events](const Event& e) { events.push_back(e.payload); };
    TurnDraftSlot slot;
    ASSERT_TRUE(publish_draft(*app, {"p1", "t1"}, tetrahedron(10), 1, &slot).has_value());
    // The turn ends: its draft goes, and a build that finishes late stores and announces nothing.
    desktop().drafts.close_turn("p1", "t1", slot);
    EXPECT_TRUE(slot.closed);
    EXPECT_EQ(call_text("read_draft", R"({"id":"p1","turn":"t1"})"),
              "err That draft is no longer current.");
    // Publishing to the closed slot still counts as success, so a late build sees no error; only
    // the store and the event list show that nothing was kept.
    ASSERT_TRUE(publish_draft(*app, {"p1", "t1"}, tetrahedron(20), 2, &slot).has_value());
    EXPECT_EQ(call_text("read_draft", R"({"id":"p1","turn":"t1"})"),
              "err That draft is no longer current.");
    EXPECT_EQ(events, (std::vector<std::string>{
                          R"({"projectId":"p1","turnId":"t1","kind":"draft","text":"1"})"}));
    // Closing leaves another turn's draft of the design alone.
    TurnDraftSlot next;
    ASSERT_TRUE(publish_draft(*app, {"p1", "t2"}, tetrahedron(30), 1, &next).has_value());
    // Slot t1 is closed a second time, now while t2 owns the design's draft, which has to survive.
    desktop().drafts.close_turn("p1", "t1", slot);
    EXPECT_EQ(text_of(call("read_draft", R"({"id":"p1","turn":"t2"})")),
              "bytes " + encoded(tetrahedron(30)));
}

}  // namespace
}  // namespace quillmere::app::testing
