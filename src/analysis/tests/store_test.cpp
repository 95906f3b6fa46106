// The analysis store's rules, the reply's keys and the overlay's bytes.
#include <array>
#include <cmath>
#include <cstring>
#include <latch>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/orient.hpp"
#include "analysis/reply.hpp"
#include "analysis/store.hpp"

namespace quillmere::analysis {
namespace {

using tl::analysis::PrintAnalysis;
using tl::analysis::PrintSettings;

// The body count serves as a tag that tells one analysis from another in the checks.
SharedAnalysis made(std::uint32_t bodies) {
    auto a = std::make_shared<PrintAnalysis>();
    a->total.bodies = bodies;
    return a;
}

const PrintSettings defaults = PrintSettings::defaults();

// Differs from the defaults in one field, which is enough for a lookup by settings to miss.
PrintSettings with_angle(double angle) {
    auto s = defaults;
    s.overhangAngle = angle;
    return s;
}

// Designs' analyses as the shell keeps them: one record each, and at most 12 over all.
struct Designs {
    // Map nodes stay where they are when others are added, so the pointers handed to keep_recent
    // remain valid.
    std::map<std::string, DesignAnalyses, std::less<>> by_id;
    // An unknown id gets a fresh empty record, so looking it up finds nothing instead of failing.
    DesignAnalyses& operator[](const std::string& id) { return by_id[id]; }
    void remember(const std::string& id, std::string revision, PrintSettings settings,
                  SharedAnalysis analysis) {
        // ASSERT_TRUE returns from the enclosing function, which therefore has to be void; a
        // failure leaves this helper, not the test that called it.
        ASSERT_TRUE(by_id[id].remember(std::move(revision), std::move(settings), std::move(analysis)));
        std::vector<DesignAnalyses*> every;
        for (auto& [_, design] : by_id) every.push_back(&design);
        // Trimming comes after the insert, so the total may stand at 13 for a moment before the
        // oldest goes.
        keep_recent(every);
    }
    SharedAnalysis find(const std::string& id, std::string_view revision,
                        const PrintSettings* settings) {
        return by_id[id].find(revision, settings);
    }
    std::size_t cached() {
        std::size_t n = 0;
        for (auto& [_, design] : by_id) n += design.cached();
        return n;
    }
};

TEST(AnalysisStore, FindsByRevisionAndEqualSettingsAndMovesTheHitToTheFront) {
    Designs store;
    store.remember("p", "r1", defaults, made(1));
    store.remember("p", "r2", defaults, made(2));
    // This hit is itself a use: it makes r1 newer than r2, though r1 was stored first.
    EXPECT_EQ(store.find("p", "r1", &defaults)->total.bodies, 1u);
    const auto other = with_angle(50);
    EXPECT_EQ(store.find("p", "r1", &other), nullptr);
    EXPECT_EQ(store.find("q", "r1", nullptr), nullptr);
    // r1 is now the most recent: eleven more push out r2 first.
    for (int i = 0; i < 11; ++i) store.remember("p", "x" + std::to_string(i), defaults, made(9));
    // Two entries and eleven more make 13, so exactly one was dropped.
    EXPECT_EQ(store.cached(), 12u);
    EXPECT_EQ(store.find("p", "r2", nullptr), nullptr);
    EXPECT_NE(store.find("p", "r1", nullptr), nullptr);
}

// The twelve kept are the most recently used of all designs, whichever design they belong to.
TEST(AnalysisStore, TheLeastRecentlyUsedOfAllDesignsGoesFirst) {
    Designs store;
    store.remember("p", "old", defaults, made(1));
    store.remember("q", "older", defaults, made(1));
    // Old, older and these ten make twelve, so nothing is dropped yet.
    for (int i = 0; i < 10; ++i) store.remember("r", "x" + std::to_string(i), defaults, made(9));
    EXPECT_NE(store.find("p", "old", nullptr), nullptr);  // now newer than q's
    // The thirteenth entry. The lookup above refreshed p's, so q's is now the oldest and goes.
    store.remember("r", "x10", defaults, made(9));
    EXPECT_EQ(store.cached(), 12u);
    EXPECT_EQ(store["q"].cached(), 0u);
    EXPECT_EQ(store["p"].cached(), 1u);
    // Thirteen again, and this time the oldest belongs to another design than the one being added
    // to.
    store.remember("q", "new", defaults, made(1));
    EXPECT_EQ(store["r"].cached(), 10u);  // r's x0 was the oldest left
    EXPECT_EQ(store.find("r", "x0", nullptr), nullptr);
}

TEST(AnalysisStore, SettingsThatReadTheSameAreTheSameKey) {
    Designs store;
    store.remember("p", "r", defaults, made(1));
    const auto empty = tl::json::parse("{}");
    // The unknown key is ignored and the layer height equals the default, so these settings
    // compare equal to the defaults.
    const auto ignored = tl::json::parse(R"({"noSuchKey": 3, "layerHeight": 0.2})");
    // The cast gives the braced list a single element type; a bare nullptr beside the two pointers
    // would not compile.
    for (const auto* arg : {static_cast<const tl::json::Value*>(nullptr), &*empty, &*ignored}) {
        const auto s = tl::analysis::parse_analysis_settings(arg);
        ASSERT_TRUE(s);
        EXPECT_NE(store.find("p", "r", &*s), nullptr);
    }
}

TEST(AnalysisStore, OneEntryPerRevisionWhateverItsSettings) {
    Designs store;
    const auto a = with_angle(40), b = with_angle(50);
    store.remember("p", "r", a, made(1));
    // Replacement goes by revision alone, so the entry made with angle 40 disappears although the
    // settings differ.
    store.remember("p", "r", b, made(2));
    EXPECT_EQ(store.cached(), 1u);
    EXPECT_EQ(store.find("p", "r", &a), nullptr);
    EXPECT_EQ(store.find("p", "r", nullptr)->total.bodies, 2u);
    EXPECT_EQ(read_analysis_overlay(&store["p"], "r").has_value(), true);
    // A missing design gives the same message as a revision without an analysis.
    EXPECT_EQ(read_analysis_overlay(nullptr, "r").error(), "Analyze this revision first.");
}

TEST(AnalysisStore, ClosingADesignCancelsItsRunAndDropsItsAnalysesForGood) {
    Designs store;
    store.remember("p", "r1", defaults, made(1));
    store.remember("p", "r2", defaults, made(1));
    store.remember("q", "r1", defaults, made(1));
    // The returned run is a copy, but copies of a stop source share one stop state, so a cancel
    // inside the store shows up here.
    const auto run = store["p"].start_run();
    const auto other = store["q"].start_run();
    store["p"].close();
    EXPECT_TRUE(run.token.stop_requested());
    EXPECT_FALSE(other.token.stop_requested());
    EXPECT_FALSE(store["p"].running());
    // What is left is q's r1: closing p touches no other design, even one with the same revision
    // name.
    EXPECT_EQ(store.cached(), 1u);
    EXPECT_EQ(read_analysis_overlay(&store["p"], "r1").error(), "Analyze this revision first.");
    // A run that finishes after the close keeps nothing, and a run started then is cancelled.
    EXPECT_FALSE(store["p"].remember("r3", defaults, made(1)));
    EXPECT_EQ(store["p"].cached(), 0u);
    EXPECT_TRUE(store["p"].start_run().token.stop_requested());
    // A closed record hands out a run that is already stopped and doesn't register it.
    EXPECT_FALSE(store["p"].running());
}

// Designs finishing analyses at the same moment, each trimming after itself as the shell does:
// however the trims interleave, the twelve most recent stay, never fewer.
TEST(AnalysisStore, ConcurrentTrimsKeepExactlyTwelve) {
    constexpr int designs = 8, rounds = 300;
    // One round may happen to run in a harmless order; many rounds give the trims a chance to
    // overlap in different ways.
    for (int round = 0; round < rounds; ++round) {
        std::array<DesignAnalyses, designs> store;
        std::vector<DesignAnalyses*> every;
        for (auto& design : store) every.push_back(&design);
        // Twelve entries over eight designs: the first four hold two each, the other four one.
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(store[i % designs].remember("r" + std::to_string(i), defaults, made(1)));
        // Holds the threads back until all eight have arrived, so that their inserts and trims
        // overlap.
        std::latch go(designs);
        std::vector<std::thread> finishing;
        for (int d = 0; d < designs; ++d)
            finishing.emplace_back([&, d] {
                go.arrive_and_wait();
                // The eight inserts bring the total to 20 at most, so the trims must drop eight
                // between them.
                EXPECT_TRUE(store[d].remember("new", defaults, made(1)));
                keep_recent(every);
            });
        // The threads use the records, the latch and the pointer list by reference, so they must
        // end before the count and before the round's locals go.
        for (auto& t : finishing) t.join();
        std::size_t kept = 0;
        for (auto& design : store) kept += design.cached();
        ASSERT_EQ(kept, analyses_kept) << "round " << round;
    }
}

// A first run stops inside its first cancel check until a second run of the design has
// started; the first then ends cancelled, and its clean-up leaves the second's entry.
TEST(AnalysisStore, ANewerRunCancelsTheOlderAndKeepsItsPlace) {
    DesignAnalyses store;
    // A tetrahedron of four triangles, a small closed body that is enough for the analysis to
    // reach its cancel check.
    tl::model::ModelDoc doc = tl::model::ModelDoc::from_mesh([] {
        tl::model::Mesh m;
        m.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
        m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        return m;
    }());
    // The first latch tells the test that the analysis is under way, the second tells the worker
    // that its run has been replaced.
    std::latch polled(1), replaced(1);
    const auto first = store.start_run();
    // Written by the worker and read only after the join, so it needs no lock.
    std::expected<PrintAnalysis, std::string> first_result;
    std::thread worker([&] {
        bool once = false;
        first_result = tl::analysis::analyze(doc, defaults, [&, token = first.token.get_token()] {
            // Later checks must skip this part: counting a latch down below zero is undefined
            // behaviour.
            if (!once) {
                once = true;
                polled.count_down();
                replaced.wait();
            }
            return token.stop_requested();
        });
        // By now the store holds the second run, whose sequence differs, so this call removes
        // nothing.
        store.finish_run(first.sequence);
    });
    // Without this wait the second run could start before the first analysis had begun, and the
    // cancel would not arrive in the middle of it.
    polled.wait();
    const auto second = store.start_run();
    EXPECT_GT(second.sequence, first.sequence);
    replaced.count_down();
    worker.join();
    ASSERT_FALSE(first_result);
    EXPECT_EQ(first_result.error(), "Analysis cancelled.");
    EXPECT_TRUE(store.running());
    store.finish_run(second.sequence);
    EXPECT_FALSE(store.running());
}

TEST(Overlay, OneRegionOfFiveTrianglesIsFortyBytes) {
    PrintAnalysis a;
    a.overhang = {{0, 1, 128, 255, 0}};
    a.thickness = {{1.5f, 2, std::numeric_limits<float>::infinity(), 0.25f, 10}};
    const auto bytes = encode_overlay(a);
    // 8 bytes of magic and region count, 4 for the triangle count, 5 overhang bytes, 3 zeros, then
    // 5 floats of 4 bytes.
    ASSERT_EQ(bytes.size(), 40u);
    const std::vector<std::uint8_t> head{'T', 'A', '0', '1', 1, 0, 0, 0, 5, 0, 0, 0,
                                         0, 1, 128, 255, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20), head);
    float t[5];
    // The floats begin at byte 20. They are read in the host's byte order, so this check expects a
    // little-endian machine.
    std::memcpy(t, bytes.data() + 20, 20);
    EXPECT_EQ(t[0], 1.5f);
    EXPECT_TRUE(std::isinf(t[2]));
    EXPECT_EQ(t[4], 10.0f);
}

TEST(Overlay, PaddingCountsFromTheStartOfTheReply) {
    PrintAnalysis a;
    // Two regions: 8 + 8 header bytes, then 3 bytes + 1 pad + 12, then 2 bytes + 2 pad + 8.
    a.overhang = {{7, 7, 7}, {9, 9}};
    a.thickness = {{1, 1, 1}, {2, 2}};
    const auto bytes = encode_overlay(a);
    ASSERT_EQ(bytes.size(), 16u + 16 + 12);
    // The first region's bytes take 16 to 18, so 19 is its one padding byte.
    EXPECT_EQ(bytes[19], 0);
    // The first block is 16 bytes long, so the second starts at 32; its two values are followed by
    // zeros at 34 and 35.
    EXPECT_EQ(bytes[32], 9);
    EXPECT_EQ(bytes[34], 0);
    EXPECT_EQ(bytes[35], 0);
}

TEST(Reply, KeysInOrderWithNamesAndNulls) {
    tl::model::ModelDoc model;
    model.objects = {{"Cube"}};
    PrintAnalysis a;
    a.objects.resize(2);  // more summaries than objects: the rows follow the shorter list
    a.objects[0].volume = 1000;
    a.objects[0].filaments.push_back({"main", 1.5, 2, 3, 0});
    a.total.minThickness = 0.5;
    // JSON has no NaN, so the expected text has null for the total's print time.
    a.total.printTime = std::numeric_limits<double>::quiet_NaN();
    a.warnings = {"1 part doesn't touch the bed."};
    // Comparing the whole text pins the key order and number forms too: measures print as 0.0,
    // counts as 0.
    EXPECT_EQ(analysis_reply(model, a),
              R"({"objects":[{"volume":1000.0,"overhangArea":0.0,"thinWallArea":0.0,"minThickness":null,)"
              R"("bodies":0,"floatingBodies":0,"bedContactArea":0.0,"height":0.0,"layers":0,)"
              R"("filaments":[{"filament":"main","volume":1.5,"grams":2.0,"meters":3.0,"purgeGrams":0.0}],)"
              R"("colorChanges":0,"colorChangeLayers":0,"purgeGrams":0.0,"printTime":0.0,"name":"Cube"}],)"
              R"("total":{"volume":0.0,"overhangArea":0.0,"thinWallArea":0.0,"minThickness":0.5,)"
              R"("bodies":0,"floatingBodies":0,"bedContactArea":0.0,"height":0.0,"layers":0,"filaments":[],)"
              R"("colorChanges":0,"colorChangeLayers":0,"purgeGrams":0.0,"printTime":null},)"
              R"("warnings":["1 part doesn't touch the bed."]})");
}

TEST(FindOrientations, ObjectsPastTheEndAndTheWholeModel) {
    auto cube = [](float x) {
        tl::model::Mesh m;
        // The three low bits of i choose the corner: i = 5 sets bits 0 and 2 and gives (x + 10, 0,
        // 10).
        for (int i = 0; i < 8; ++i)
            m.vertices.push_back({(i & 1) ? x + 10 : x, (i & 2) ? 10.0f : 0.0f, (i & 4) ? 10.0f : 0.0f});
        m.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                       {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        return m;
    };
    auto doc = tl::model::ModelDoc::from_mesh(cube(0));
    // The cubes start at x = 0, 20 and 40, leaving gaps of 10 so that their footprints don't
    // overlap.
    for (int i = 1; i < 3; ++i) {
        doc.objects.push_back({"Object " + std::to_string(i)});
        auto region = doc.regions[0];
        region.mesh = cube(20.0f * static_cast<float>(i));
        region.object = static_cast<std::uint16_t>(i);
        doc.regions.push_back(region);
    }
    // Three objects have indexes 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(find_orientations(doc, 3, defaults).error(), "That print object is no longer in the model.");
    const auto one = find_orientations(doc, 1, defaults);
    ASSERT_TRUE(one);
    // One cube rests on a 10 by 10 face.
    EXPECT_EQ(one->front().bedContactArea, 100);
    const auto all = find_orientations(doc, std::nullopt, defaults);
    ASSERT_TRUE(all);
    // All three cubes lie flat together, 3 times 100, which holds only if the search treats their
    // regions as one object.
    EXPECT_EQ(all->front().bedContactArea, 300);
    EXPECT_EQ(all->front().height, 10);
    // An overhang angle of 90 leaves the search with no result, which must come back as the
    // message and not as an empty list.
    EXPECT_EQ(find_orientations(doc, 0, with_angle(90)).error(),
              "No way to put this on the bed was found; check the print settings.");
}

}  // namespace
}  // namespace quillmere::analysis
