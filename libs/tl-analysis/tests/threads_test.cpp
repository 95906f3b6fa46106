// Every pass gives the same bits at 1, 2 and 8 worker threads, and analyses running side by side
// on one document share nothing but what they read. Run under ThreadSanitizer as well, on the
// real pool: the passes' loops tell it of the pool's hand-overs and joins (tl::PoolHandOver),
// and scripts/tsan.supp names the pool's own bookkeeping.

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "shapes.hpp"
#include "tl-analysis/analysis.hpp"
#include "tl-analysis/bvh.hpp"
#include "tl-analysis/layers.hpp"

namespace tl::analysis {
namespace {

// Copies the elements' memory, so T must be trivially copyable and free of padding, whose bytes
// could differ between equal values. No length is written.
template <class T>
void append(std::string& out, const std::vector<T>& v) {
    out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// Gathers the fields into arrays of a single type, which keeps any padding of Summary out of the
// bytes. A missing minimum thickness goes in as -1, distinct from a thickness of 0.
void append_summary(std::string& out, const Summary& s) {
    const double numbers[] = {s.volume, s.overhangArea, s.thinWallArea, s.minThickness.value_or(-1),
                              s.bedContactArea, s.height, s.purgeGrams, s.printTime};
    out.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    const std::uint32_t counts[] = {s.bodies, s.floatingBodies, s.layers, s.colorChanges, s.colorChangeLayers};
    out.append(reinterpret_cast<const char*>(counts), sizeof counts);
    for (const auto& f : s.filaments) {
        const double row[] = {f.volume, f.grams, f.meters, f.purgeGrams};
        out.append(reinterpret_cast<const char*>(row), sizeof row);
    }
}

// Everything the passes and the whole analysis produce, as bytes.
std::string run_all(const model::ModelDoc& doc) {
    std::string out;
    const auto analysis = *analyze(doc, PrintSettings::defaults(), {});
    append_summary(out, analysis.total);
    for (const auto& o : analysis.objects) append_summary(out, o);
    for (const auto& r : analysis.overhang) append(out, r);
    for (const auto& r : analysis.thickness) append(out, r);
    for (const auto& w : analysis.warnings) out += w;
    // The passes run again one at a time on object 0, so intermediate results are compared too and
    // not just what the whole analysis returns.
    const auto mesh = *AnalysisMesh::build(doc, 0);
    for (const auto& t : mesh.triangles) {
        out.append(reinterpret_cast<const char*>(&t.normal), sizeof t.normal);
        out.append(reinterpret_cast<const char*>(&t.area), sizeof t.area);
    }
    const auto bvh = TriangleBvh::build(mesh);
    for (const auto& n : bvh.nodes) {
        out.append(reinterpret_cast<const char*>(n.box.data()), sizeof n.box);
        // Takes eight bytes starting at `first`, so what is compared depends on the node's member
        // layout from there on.
        out.append(reinterpret_cast<const char*>(&n.first), 8);
    }
    append(out, bvh.slot_triangles);
    const auto contacts = *contact_pass(mesh, bvh, {});
    // Entries are optional: an empty one is written as a dash, and the commas keep 1,12 apart from
    // 11,2.
    for (const auto& c : contacts) out += c ? std::to_string(*c) + "," : "-,";
    append(out, *thickness_pass(mesh, bvh, contacts, {}));
    const auto welded = weld_corners(mesh, doc);
    append(out, welded);
    append(out, body_lowest_points(mesh, welded, contacts));
    const LayerPlan plan{0.2, 0.05, 1};
    const std::uint64_t n = 420;
    std::vector<std::uint8_t> bed(mesh.triangles.size(), 0);
    const auto areas = layer_areas(mesh, welded, contacts, bed, plan, n, PrintSettings::defaults());
    // The braced list deduces one pointer type, so all of these members must share a type.
    for (const auto* list : {&areas.area, &areas.perimeter, &areas.outer_wall_time, &areas.inner_wall_time,
                             &areas.solid_area, &areas.bridge_area, &areas.top_area}) {
        append(out, *list);
    }
    append(out, areas.islands);
    append(out, layer_filaments(mesh, doc, plan, n));
    return out;
}

// One object of 25,280 + 14,160 + 12 = 39,452 triangles, a sphere giving 2 * slices * (stacks -
// 1). The inward sphere leaves a shell about 0.5 thick, and the box starts at the height of the
// upper pole, 20, and brings in a second filament.
model::ModelDoc large_document() {
    using testing::Part;
    // Above 16,384 triangles the build forks, and the sums run in several chunks.
    return testing::document({Part{testing::sphere({0, 0, 10}, 10, 160, 80), 0, 0},
                              Part{testing::sphere({0, 0, 10}, 9.5, 120, 60, true), 0, 0},
                              Part{testing::box({-3, -3, 20}, {3, 3, 21}), 0, 1}});
}

TEST(Threads, SameBitsAtOneTwoAndEightThreads) {
    const auto doc = large_document();
    std::string reference;
    for (int threads : {1, 2, 8}) {
        // Lives for one round only: TBB applies the smallest of the limits alive at once, so a
        // limit of 1 that outlasted its round would hold the later ones to one thread.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        const std::string bytes = run_all(doc);
        if (reference.empty()) {
            reference = bytes;
        } else {
            // Compares inside EXPECT_TRUE because EXPECT_EQ would print both long binary strings
            // on a failure.
            EXPECT_TRUE(bytes == reference) << threads << " threads";
        }
    }
}

TEST(Threads, AnalysesSideBySideShareNothing) {
    // Leaves the pool without workers, so each analysis runs on the thread that calls it and the
    // only concurrency is between the four threads below.
    const tbb::global_control callers_only(tbb::global_control::max_allowed_parallelism, 1);
    const auto doc = large_document();
    const std::string reference = run_all(doc);
    // Sized up front, so each thread assigns its own element and the vector never reallocates
    // under them; no lock is needed.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the document and
        // results are shared by reference and outlive the joins.
        threads.emplace_back([&, i] { results[i] = run_all(doc); });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(r == reference);
}

}  // namespace
}  // namespace tl::analysis
