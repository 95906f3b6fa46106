// Our resolved tree against usvg's (the resolver of the resvg project, through npm's
// @resvg/resvg-js, whose toString() writes a drawing as resolved paths in groups with
// matrices): the same painted paths in the same order, with the same fill rules, stroke widths,
// caps and joins, and path points placed by the composed transforms within 1e-5 of the
// drawing's size (usvg keeps group transforms and prints f32 numbers).
#include <algorithm>
#include "test-support/missing.hpp"
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tl-formats/svg_tree.hpp"
#include "tools.hpp"

namespace tl::formats::svg {
namespace {

namespace fs = std::filesystem;

// Writes a set of small SVG drawings, and a sample of installed icons when there are any, into a
// scratch folder, and runs one node script over the whole folder. The original text and the
// script's output for it then both go through resolve(), so our handling of the raw features is
// held against our reading of a form that already has them worked out. Each pair of trees is
// flattened by painted() and compared index by index, while points_of() puts the coordinates into
// the drawing's own space.
const fs::path checkers = fs::path(QM_SOURCE_DIR) / "tests/formats";

// The default-made second iterator marks the end of the stream, so the file is taken byte for
// byte. A file that can't be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The painted paths in walk order, leaving out what paints nothing.
void painted(const Node& n, std::vector<const Node*>& out) {
    // A fully transparent group hides its whole subtree, so the walk stops here. A path that
    // paints nothing is merely not listed, and its children are still visited.
    if (n.kind == Node::Kind::group && n.opacity <= 0) return;
    // A fill or stroke of opacity 0 counts as absent. The stored pointers lead into the tree,
    // which must outlive the list.
    if (n.kind == Node::Kind::path && n.visible &&
        ((n.fill && n.fill->opacity > 0) || (n.stroke && n.stroke->opacity > 0)))
        out.push_back(&n);
    // Parents come before children and siblings keep their order; the comparison by index relies
    // on this.
    for (const auto& c : n.children) painted(c, out);
}

// Lists control points as well as end points, all moved by the node's composed transform. A move,
// a line, a cubic and a close give 1 + 1 + 3 + 0 = 5 points, so a quad (2) standing for a cubic
// (3) shows up as a different count.
std::vector<Point> points_of(const Node& n) {
    std::vector<Point> out;
    for (const auto& s : n.data) {
        if (s.verb == Verb::close) continue;
        if (s.verb == Verb::quad || s.verb == Verb::cubic) out.push_back(n.transform.apply(s.c1));
        if (s.verb == Verb::cubic) out.push_back(n.transform.apply(s.c2));
        out.push_back(n.transform.apply(s.p));
    }
    return out;
}

// The feature drawings: one per resolver feature that usvg shares.
const std::vector<std::pair<std::string, std::string>> features = {
    {"cascade", R"~(<style>rect{fill:#123} .a{stroke:red;stroke-width:3} #r{stroke-linecap:round} g > .b{fill-rule:evenodd} [data-x]{stroke-linejoin:bevel}</style>
      <g><rect id="r" class="a" width="10" height="10"/><path class="b" data-x="1" d="M20 20h30v30h-30z M25 25h10v10h-10z" stroke="blue"/></g>
      <rect x="60" y="60" width="5" height="5" style="fill:green !important" fill="red"/>)~"},
    {"transforms", R"~(<g transform="translate(10 5) rotate(20) scale(1.5 0.5)"><rect width="20" height="10" transform="skewX(15)"/>
      <circle cx="30" cy="20" r="6" transform="matrix(1 0.2 0 1 3 4)"/></g>)~"},
    {"viewports", R"~(<svg x="10" y="10" width="40" height="20" viewBox="0 0 10 10" preserveAspectRatio="xMaxYMid meet"><rect width="10" height="10"/></svg>
      <svg x="50" y="50" width="40" height="20" viewBox="0 0 10 10" preserveAspectRatio="none"><ellipse cx="5" cy="5" rx="4" ry="2"/></svg>)~"},
    {"use and symbols", R"~(<defs><path id="p" d="M0 0l10 5l-10 5z"/><symbol id="s" viewBox="0 0 20 20"><circle cx="10" cy="10" r="8"/></symbol></defs>
      <use href="#p" x="5" y="5"/><use href="#p" transform="rotate(45 50 50)" x="40" y="40" fill="red"/><use href="#s" x="60" y="0" width="30" height="30"/>)~"},
    {"switch", R"~(<switch><rect systemLanguage="xx" width="9" height="9"/><circle cx="20" cy="20" r="5"/><rect width="3" height="3"/></switch>)~"},
    {"shapes", R"~(<rect x="1" y="1" width="20" height="10" rx="3" ry="2"/><line x1="0" y1="50" x2="90" y2="60" stroke="black" stroke-width="2"/>
      <polyline points="10 80 20 70 30 85 40 70" fill="none" stroke="black" stroke-linejoin="round"/><polygon points="60 70 90 70 75 95"/>)~"},
    {"paths", R"~(<path d="M10 10 C20 0 30 20 40 10 S60 0 70 10 Q80 20 90 10 T95 30 L90 40 H60 V50 Z m5 5 l5 0 l0 5 z" fill-rule="evenodd" stroke="black" stroke-miterlimit="8"/>)~"},
    {"paint", R"~(<defs><linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient></defs>
      <rect width="20" height="20" fill="url(#g)"/><g color="#f00"><rect x="30" width="20" height="20" fill="currentColor" stroke="currentColor"/></g>
      <rect x="60" width="20" height="20" fill="none" stroke="#000" stroke-opacity="0.5"/><rect y="30" width="10" height="10" opacity="0"/>)~"},
};

TEST(SvgUsvg, ResolvedTreesMatchUsvgs) {
    if (!testing::have("node")) QM_SKIP_MISSING() << "node is absent; scripts/setup installs it";
    if (!fs::is_directory(checkers / "node_modules/@resvg/resvg-js"))
        QM_SKIP_MISSING() << "@resvg/resvg-js is absent; scripts/setup installs tests/formats' packages";
    testing::Scratch scratch;
    fs::create_directories(scratch / "in");
    fs::create_directories(scratch / "out");
    // Keyed by name, so a later drawing with the same name replaces an earlier one.
    std::map<std::string, std::string> drawings;
    for (const auto& [name, body] : features)
        drawings[name] = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)~" + body + "</svg>";
    // Every tenth icon of the Adwaita theme, when it is installed.
    std::vector<fs::path> icons;
    // With an error code, a missing theme folder gives the end iterator and not an exception, so
    // the loop adds no icons.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator("/usr/share/icons/Adwaita/scalable", error);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->path().extension() == ".svg") icons.push_back(it->path());
    // Directory order is unspecified; sorting first makes every run on the same theme pick the
    // same icons. Of 25 icons, numbers 0, 10 and 20 are taken.
    std::sort(icons.begin(), icons.end());
    for (std::size_t i = 0; i < icons.size(); i += 10) drawings[icons[i].stem().string()] = read_text(icons[i]);
    std::map<std::string, std::string> files;
    for (const auto& [name, text] : drawings) {
        // Names can hold spaces, so the files are numbered d000, d001 and so on, and the map leads
        // back to the name. The number is taken before the insertion below raises the size.
        std::string file = fmt::format("d{:03}", files.size());
        files[file] = name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // node starts.
        std::ofstream(scratch / "in" / (file + ".svg")) << text;
    }
    std::string log;
    ASSERT_EQ(testing::run(scratch.dir(), fmt::format("node '{}' in out", (checkers / "usvg_tree.mjs").string()), &log), 0) << log;

    std::size_t compared = 0, paths = 0;
    for (const auto& [file, name] : files) {
        const fs::path usvg_file = scratch / "out" / (file + ".usvg.svg");
        ASSERT_TRUE(fs::exists(usvg_file)) << name << ": " << log;
        auto ours = resolve(drawings[name]);
        auto theirs = resolve(read_text(usvg_file));
        ASSERT_TRUE(ours && theirs) << name;
        std::vector<const Node*> a, b;
        painted(ours->root, a);
        painted(theirs->root, b);
        // Must stop the test on a difference, since the loop below uses the indices of a for b.
        ASSERT_EQ(a.size(), b.size()) << name;
        // A 100 by 100 drawing allows 0.001 on each coordinate.
        const double tolerance = 1e-5 * std::max(ours->width, ours->height);
        for (std::size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(fmt::format("{}, path {}", name, i));
            // Both sides must agree on having a fill before either is read through; the stroke
            // check works the same way.
            ASSERT_EQ(a[i]->fill.has_value(), b[i]->fill.has_value());
            if (a[i]->fill) {
                EXPECT_EQ(a[i]->fill->rule, b[i]->fill->rule);
            }
            ASSERT_EQ(a[i]->stroke.has_value(), b[i]->stroke.has_value());
            if (a[i]->stroke) {
                // usvg writes the width in the path's own units, as we keep it.
                EXPECT_NEAR(a[i]->stroke->style.width, b[i]->stroke->style.width, 1e-5);
                EXPECT_EQ(a[i]->stroke->style.cap, b[i]->stroke->style.cap);
                EXPECT_EQ(a[i]->stroke->style.join, b[i]->stroke->style.join);
            }
            auto pa = points_of(*a[i]), pb = points_of(*b[i]);
            ASSERT_EQ(pa.size(), pb.size());
            for (std::size_t k = 0; k < pa.size(); ++k) {
                EXPECT_NEAR(pa[k].x, pb[k].x, tolerance) << "point " << k;
                EXPECT_NEAR(pa[k].y, pb[k].y, tolerance) << "point " << k;
            }
        }
        ++compared;
        paths += a.size();
    }
    EXPECT_EQ(compared, drawings.size());
    // Two empty trees would agree on everything, so the total must exceed one path per drawing on
    // average.
    EXPECT_GT(paths, compared);
    std::cout << "[ usvg ] " << compared << " drawings, " << paths << " painted paths compared\n";
}

}  // namespace
}  // namespace tl::formats::svg
