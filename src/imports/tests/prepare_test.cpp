// The parallel preparation of parts behind a stand-in repair that fails, cancels or stalls
// chosen parts: the order of failures, cancellation over failure, progress reports, limits,
// notes and colours. Also run under ThreadSanitizer, with the pool's threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "fixtures.hpp"
#include "imports/prepare.hpp"

namespace quillmere::imports {
namespace {

using testing::box;
using testing::filament;
using testing::part;
using tl::formats::ImportedModel;

enum class Does { repair, fail, cancel, stall };

// Tells parts apart by the x of their first vertex (part i stands at x = 20 i).
class StandIn {
  public:
    // Parts without an entry are repaired normally. The tests fill these maps before calling
    // prepare_import, since the pool's threads read them without a lock.
    std::map<int, Does> plan;
    std::map<int, std::vector<std::string>> warnings;
    std::map<int, std::size_t> whole_model;  // the last warnings, about the part's whole mesh
    // Atomic because a repair or a test's own thread sets it while other threads poll it.
    std::atomic<bool> cancelled{false};

    // The returned function points back at this object, which therefore has to outlive the call to
    // prepare_import.
    RepairFunction repair() {
        return [this](const tl::model::Mesh& mesh,
                      const ImportCancelCheck& cancel) -> std::expected<RepairResult, std::string> {
            // Vertex 0 is the box's low corner, so part 3 has x = 60 and 60 / 20 = 3. The cast
            // drops fractions: a box at x = 0.6 also counts as part 0.
            const int index = static_cast<int>(mesh.vertices.at(0)[0] / 20.0f);
            // contains and at leave the map unchanged. operator[] would insert missing keys, a
            // data race between the pool's threads.
            const Does does = plan.contains(index) ? plan.at(index) : Does::repair;
            // The spaces, the small first letter and the missing full stop are there for the
            // caller to tidy: " part 1 is broken " must come out as "Part 1 is broken."
            if (does == Does::fail) return std::unexpected(" part " + std::to_string(index) + " is broken ");
            if (does == Does::cancel) {
                // The flag is set before returning, so it is already visible when the caller
                // handles this part's error.
                cancelled = true;
                return std::unexpected(std::string("Edit cancelled."));
            }
            // Polls the check it was handed and yields in between; without a cancel this never
            // returns.
            if (does == Does::stall) {
                while (!cancel()) std::this_thread::yield();
                return std::unexpected(std::string("Edit cancelled."));
            }
            tl::kernel::Report report;
            report.triangles = static_cast<std::uint32_t>(mesh.triangles.size());
            if (warnings.contains(index)) report.warnings = warnings.at(index);
            // The mesh comes back unchanged, so triangle counts and paint positions stay as the
            // test built them. The last value says how many warnings at the end of the list
            // concern the whole mesh, 0 if none.
            return RepairResult{std::move(report), mesh, whole_model.contains(index) ? whole_model.at(index) : 0};
        };
    }
    ImportCancelCheck cancel() {
        return [this] { return cancelled.load(); };
    }
};

ImportedModel parts_model(int count, float size = 10) {
    ImportedModel model;
    model.objects.push_back({"Object", {}, std::nullopt});
    for (int i = 0; i < count; ++i)
        model.objects[0].parts.push_back(part("Part " + std::to_string(i), box(20.0f * i, 0, 0, size)));
    return model;
}

struct Recorder {
    // Reports may come from several pool threads at once, and push_back isn't safe without the
    // lock. The tests read the list unlocked, but only after prepare_import has returned.
    std::mutex lock;
    std::vector<ImportProgressReport> reports;
    ImportProgressCallback callback() {
        return [this](const ImportProgressReport& report) {
            std::lock_guard held(lock);
            reports.push_back(report);
        };
    }
};

TEST(PrepareImport, TheFirstFailureInPartOrderWinsInSentenceForm) {
    StandIn stand_in;
    // Either failure may happen first in time, but the one of part 1 has to be returned.
    stand_in.plan = {{3, Does::fail}, {1, Does::fail}};
    Recorder progress;
    auto prepared = prepare_import(parts_model(5), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_FALSE(prepared.has_value());
    // The first "Part 1" is the part's name put in front; the second is from the repair's own
    // message, trimmed, capitalised and closed with a full stop.
    EXPECT_EQ(prepared.error(), "Part 1: Part 1 is broken.");

    ImportedModel one = parts_model(1);
    // A lone part with a blank name: the message stands without a prefix.
    one.objects[0].parts[0].name = "  ";
    stand_in.plan = {{0, Does::fail}};
    EXPECT_EQ(prepare_import(std::move(one), progress.callback(), stand_in.cancel(), stand_in.repair()).error(),
              "Part 0 is broken.");
}

TEST(PrepareImport, CancellationWinsOverAnEarlierFailure) {
    StandIn stand_in;
    // The flag goes up only inside the repair of part 2. So the failure of part 0 must not keep
    // that repair from running, or the result would be the failure.
    stand_in.plan = {{0, Does::fail}, {2, Does::cancel}};
    Recorder progress;
    auto prepared = prepare_import(parts_model(6), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error(), "Edit cancelled.");
}

TEST(PrepareImport, AStalledPartEndsOnceTheUserCancels) {
    StandIn stand_in;
    // Part 3 fails while part 1 waits, so an error is already known when the cancel arrives, and
    // it still has to give way.
    stand_in.plan = {{1, Does::stall}, {3, Does::fail}};
    Recorder progress;
    // Plays the user: prepare_import blocks this thread while part 1 stalls, so the flag must be
    // raised from another one.
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stand_in.cancelled = true;
    });
    auto prepared = prepare_import(parts_model(4), progress.callback(), stand_in.cancel(), stand_in.repair());
    // Joined before the first ASSERT, because leaving the test with a joinable thread would end
    // the whole program.
    user.join();
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error(), "Edit cancelled.");
    // No report is sent for a part finished after the cancel.
    for (const auto& report : progress.reports) EXPECT_LT(report.done, 4u);
}

TEST(PrepareImport, ReportsThePartsBeingRepaired) {
    StandIn stand_in;
    Recorder progress;
    auto prepared = prepare_import(parts_model(3), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // One report for each part, with the first at zero done.
    ASSERT_EQ(progress.reports.size(), 3u);
    EXPECT_EQ(progress.reports[0].text, "Repairing part 1 of 3…");
    EXPECT_EQ(progress.reports[0].done, 0u);
    std::vector<std::string> later{progress.reports[1].text, progress.reports[2].text};
    // The second and third report can arrive in either order, so their texts are sorted before
    // comparing.
    std::sort(later.begin(), later.end());
    EXPECT_EQ(later, (std::vector<std::string>{"Repairing part 2 of 3…", "Repairing part 3 of 3…"}));
    for (const auto& report : progress.reports) EXPECT_EQ(report.total, 3u);

    Recorder single;
    ASSERT_TRUE(prepare_import(parts_model(1), single.callback(), stand_in.cancel(), stand_in.repair()));
    // A single part sends no reports of this kind at all.
    EXPECT_TRUE(single.reports.empty());
}

TEST(PrepareImport, RefusesTooManyPartsAndNoSolidPartBeforeAnyRepair) {
    StandIn stand_in;
    // Part 0 would fail if it were ever repaired, so getting the message about the limit shows
    // that the count is checked first.
    stand_in.plan = {{0, Does::fail}};
    Recorder progress;
    EXPECT_EQ(prepare_import(parts_model(251, 1), progress.callback(), stand_in.cancel(), stand_in.repair()).error(),
              "This file has 251 parts; Quillmere imports up to 250.");
    // The next call does reach the repairs, and the planned failure would spoil it. 250 parts are
    // still accepted.
    stand_in.plan.clear();
    auto full = prepare_import(parts_model(250, 1), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->parts.size(), 250u);
    // The parts finish in any order on the pool, but the result keeps the order of the file.
    for (std::size_t i = 0; i < 250; ++i) EXPECT_EQ(full->parts[i].name, "Part " + std::to_string(i));

    ImportedModel cuts = parts_model(2);
    // With nothing but cuts, there is no solid left to cut from.
    for (auto& p : cuts.objects[0].parts) p.negative = true;
    EXPECT_EQ(prepare_import(std::move(cuts), progress.callback(), stand_in.cancel(), stand_in.repair()).error(),
              "The file has no solid parts to import.");
}

// A part beyond the modeling limits (coordinates within 20,000 mm) is refused before any part
// is repaired: the repair would only say so once it had rebuilt everything.
struct FarRow {
    const char* name;
    std::vector<float> x;  // where each part's box stands
    float size;
    const char* sentence;  // empty: prepared
};
void PrintTo(const FarRow& row, std::ostream* os) { *os << row.name; }

class FarParts : public ::testing::TestWithParam<FarRow> {};

TEST_P(FarParts, AreRefusedBeforeAnyRepair) {
    ImportedModel model;
    model.objects.push_back({"Object", {}, std::nullopt});
    for (std::size_t i = 0; i < GetParam().x.size(); ++i)
        model.objects[0].parts.push_back(part("Part " + std::to_string(i), box(GetParam().x[i], 0, 0, GetParam().size)));
    // Counted on the pool's threads, hence atomic.
    std::atomic<int> repairs{0};
    StandIn stand_in;
    RepairFunction counted = [&, inner = stand_in.repair()](const tl::model::Mesh& mesh, const ImportCancelCheck& cancel) {
        ++repairs;
        return inner(mesh, cancel);
    };
    Recorder progress;
    auto prepared = prepare_import(std::move(model), progress.callback(), stand_in.cancel(), counted);
    // An empty sentence stands for success, so one comparison covers the accepted and the refused
    // rows, and a surprise error is printed in full.
    EXPECT_EQ(prepared ? std::string() : prepared.error(), GetParam().sentence);
    // Tests the first character: only rows with a sentence must have left the repair untouched.
    if (*GetParam().sentence) EXPECT_EQ(repairs, 0);
}
// The first box runs from -50,000 to 50,000, past the limit on both sides. In the second row only
// the part with index 1 is too far, so its name leads the message. In the last, 19,990 + 10 =
// 20,000 is still allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, FarParts,
    ::testing::Values(FarRow{"one part 100 m across", {-50'000}, 100'000, "The mesh is outside the modeling limits."},
                      FarRow{"the second of two parts far away", {0, 25'000}, 10,
                             "Part 1: The mesh is outside the modeling limits."},
                      FarRow{"a part reaching the limit exactly", {19'990}, 10, ""}));

TEST(PrepareImport, CapsTheTrianglesOfSolidPartsAfterRepair) {
    // 41,667 boxes of 12 triangles make 500,004; the stand-in keeps every triangle.
    auto many = [](std::size_t triangles) {
        ImportedModel model;
        model.objects.push_back({"x", {}, std::nullopt});
        tl::model::Mesh mesh;
        // Builds loose triangles with three vertices each, so any count can be hit exactly;
        // 500,001 is not a multiple of 12. They are stacked 0.001 apart, which puts the last near
        // z = 500, well within the modeling limits.
        for (std::size_t t = 0; t < triangles; ++t) {
            const auto v = static_cast<std::uint32_t>(mesh.vertices.size());
            const float z = static_cast<float>(t) * 0.001f;
            mesh.vertices.insert(mesh.vertices.end(), {{0, 0, z}, {1, 0, z}, {0, 1, z}});
            mesh.triangles.push_back({v, v + 1, v + 2});
        }
        model.objects[0].parts.push_back(part("a", mesh));
        return model;
    };
    StandIn stand_in;
    Recorder progress;
    // One triangle over the limit is refused, with the numbers grouped by thousands.
    EXPECT_EQ(prepare_import(many(500'001), progress.callback(), stand_in.cancel(), stand_in.repair()).error(),
              "After cleanup its parts have 500,001 triangles together; Quillmere models hold up to "
              "500,000. Reduce the detail in the app that made the file, or import fewer objects.");
    // Exactly 500,000 passes, so the limit itself is included.
    EXPECT_TRUE(prepare_import(many(500'000), progress.callback(), stand_in.cancel(), stand_in.repair()));
}

TEST(PrepareImport, MergesNotesWithPartNamesAndLeavesOutWholeModelWarnings) {
    const std::string holes = "Closed 2 holes in the mesh to make it a solid.";
    const std::string bodies = "2 separate bodies; parts that should connect must overlap.";
    StandIn stand_in;
    stand_in.warnings = {{0, {holes, bodies}}, {1, {holes}}};
    // Marks the last 1 of part 0's warnings, `bodies`, as being about its whole mesh. Part 1 has
    // no entry, so its single warning is an ordinary one.
    stand_in.whole_model = {{0, 1}};
    Recorder progress;
    // Boxes of 0.5 at x = 0 and x = 20 are tiny one by one but reach from 0 to 20.5 together.
    ImportedModel model = parts_model(2, 0.5f);
    model.notes = {"Converted from inches to millimeters."};
    // The trimmed name becomes the prefix "Lid: ", while the unnamed part's note has none. That
    // keeps the two equal warnings apart as separate notes. The file's own note comes before both.
    model.objects[0].parts[0].name = " Lid ";
    model.objects[0].parts[1].name = "";
    auto prepared = prepare_import(std::move(model), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // The parts stand 20.5 mm apart together: no units note.
    EXPECT_EQ(prepared->notes, (std::vector<std::string>{"Converted from inches to millimeters.",
                                                         "Lid: " + holes, holes}));

    // With only one part, its warning about the whole mesh does describe the whole model, so it
    // stays. There is no prefix either, although the part is named "Part 0".
    ImportedModel one = parts_model(1);
    auto single = prepare_import(std::move(one), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->notes, (std::vector<std::string>{holes, bodies}));
}

TEST(PrepareImport, TinyPartsTogetherGetTheUnitsNote) {
    StandIn stand_in;
    Recorder progress;
    ImportedModel model;
    // The boxes touch at x = 0.6 and end at 1.2, the width the note must give. Neither box alone
    // is that wide.
    model.objects.push_back({"x", {part("a", box(0, 0, 0, 0.6f)), part("b", box(0.6f, 0, 0, 0.6f))}, std::nullopt});
    // The stand-in tells parts apart by x / 20: both are part 0, repaired as they are.
    auto prepared = prepare_import(std::move(model), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // One note for the model as a whole, not one for each tiny part.
    ASSERT_EQ(prepared->notes.size(), 1u);
    EXPECT_EQ(prepared->notes[0],
              "The model is only 1.200 mm across, so it was probably saved in other units: scale "
              "it ×1000 if in meters, ×25.4 if in inches, ×10 if in centimeters.");
}

TEST(PrepareImport, GivesEachPartItsOwnSmallPalette) {
    StandIn stand_in;
    Recorder progress;
    ImportedModel model;
    model.palette = {filament("red", "#FF0000"), filament("green", "#00FF00"), filament("blue", "#0000FF")};
    // The lid's own filament is 1, green. Its paint adds blue (2) on triangle 0 and names green
    // again on triangle 1.
    auto painted = part("Lid", box(0, 0, 0, 10), 1);
    painted.paint = std::vector<std::uint16_t>(12, tl::formats::unpainted);
    (*painted.paint)[0] = 2;
    (*painted.paint)[1] = 1;  // the part's own colour: no colour of its own
    auto own_only = part("Base", box(20, 0, 0, 10), 0);
    // Every triangle is painted with the filament the part already has, which amounts to no paint.
    own_only.paint = std::vector<std::uint16_t>(12, 0);
    model.objects.push_back({"x", {painted, own_only, part("Plain", box(40, 0, 0, 10))}, std::nullopt});
    auto prepared = prepare_import(std::move(model), progress.callback(), stand_in.cancel(), stand_in.repair());
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    ASSERT_TRUE(prepared->palette.has_value());
    // The import's palette keeps all three colours; only the parts' own palettes are cut down.
    ASSERT_EQ(prepared->palette->size(), 3u);

    const auto& lid = prepared->parts[0];
    EXPECT_EQ(lid.color, 1u);
    // Maps the part's positions to the import's palette, own colour first: 0 stands for 1 (green),
    // 1 for 2 (blue). Red isn't used by the lid and gets no place.
    EXPECT_EQ(lid.colors, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_EQ(lid.model.palette.size(), 2u);
    EXPECT_EQ(lid.model.palette[0].color, "#00FF00");
    EXPECT_EQ(lid.model.objects[0].name, "Lid");
    // Unchanged by the repair: the paint is kept, as positions in `colors`.
    std::vector<std::uint16_t> paint(12, tl::formats::unpainted);
    // Triangle 0 held 2 in the import's palette, which is position 1 in `colors`. Triangle 1 held
    // the part's own colour and goes back to unpainted.
    paint[0] = 1;
    EXPECT_EQ(lid.model.regions[0].paint, paint);

    // Paint that repeats the own colour everywhere is dropped altogether, not kept as a list of
    // unpainted entries.
    EXPECT_EQ(prepared->parts[1].model.regions[0].paint, std::nullopt);
    EXPECT_EQ(prepared->parts[1].colors, (std::vector<std::uint64_t>{0}));
    // No filament was given, so `color` stays absent, but `colors` still gets an entry: the first
    // of the import's palette.
    EXPECT_EQ(prepared->parts[2].color, std::nullopt);
    EXPECT_EQ(prepared->parts[2].colors, (std::vector<std::uint64_t>{0}));
}

TEST(PrepareImport, PartsAreRepairedSideBySide) {
    // On one thread the first part would wait forever for the second. hardware_concurrency may
    // also return 0 when the number is unknown, and that skips the test too.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
    // Each of the first two parts waits until the other has started: only a pool that runs
    // them at once finishes.
    std::atomic<int> started{0};
    Recorder progress;
    RepairFunction meeting = [&](const tl::model::Mesh& mesh,
                                 const ImportCancelCheck&) -> std::expected<RepairResult, std::string> {
        // Parts 0 and 1 stand at x = 0 and 20 and have to meet; parts 2 and 3, at 40 and 60, pass
        // straight through.
        if (mesh.vertices.at(0)[0] < 40.0f) {
            // Counted before waiting, so that each of the two can release the other.
            ++started;
            while (started.load() < 2) std::this_thread::yield();
        }
        tl::kernel::Report report;
        report.triangles = static_cast<std::uint32_t>(mesh.triangles.size());
        return RepairResult{std::move(report), mesh};
    };
    auto prepared = prepare_import(parts_model(4), progress.callback(), [] { return false; }, meeting);
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    EXPECT_EQ(prepared->parts.size(), 4u);
}

TEST(PrepareImport, AnExceptionInAPartReachesTheCaller) {
    Recorder progress;
    // An exception that leaves a thread's function ends the program. It has to be caught on the
    // pool and thrown again in the calling thread, with its type kept, for this test to pass.
    RepairFunction throwing = [](const tl::model::Mesh&, const ImportCancelCheck&)
        -> std::expected<RepairResult, std::string> { throw std::runtime_error("fault"); };
    EXPECT_THROW((void)prepare_import(parts_model(3), progress.callback(), [] { return false; }, throwing),
                 std::runtime_error);
}

}  // namespace
}  // namespace quillmere::imports
