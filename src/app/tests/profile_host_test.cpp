// Outlines end to end through --ipc-stdio with the real reader, store and build: an SVG added
// beside an imported model as a new revision, its asset files and listing, and a refused
// drawing that leaves the design free for the next edit.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

#include <fmt/format.h>

#include "child_process.hpp"
#include "host_session.hpp"
#include "support.hpp"
#include "base64.hpp"

namespace quillmere::app::testing {
namespace {

// The sample model folder, whose path is set by the build.
const fs::path models = QM_ASSIMP_MODELS;

// Gives the id and epoch members without braces, so callers can add further members after them.
// The epoch comes from the view passed in, so a request should be built from the latest view: an
// edit with an epoch that doesn't match is refused as out of date.
std::string at_of(const tl::json::Value& view) {
    return R"("id":)" + json_text(view.find("id")->as_string()) + R"(,"epoch":)" +
           std::to_string(view.find("epoch")->as_uint());
}

// Creates missing parent folders and writes in binary mode, so the bytes on disk are exactly the
// text given. Returns the path so that a file can be written and named in one statement.
fs::path write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    return path;
}

// A 20 by 10 rectangle with a 10 by 6 hole, cut out by the even-odd rule. The view box maps one
// unit to one millimetre, which gives the size [20.0,10.0] and the two contours checked below.
constexpr std::string_view logo = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="10mm" viewBox="0 0 20 10">
  <path d="M0 0 H20 V10 H0 Z M5 2 H15 V8 H5 Z" fill-rule="evenodd"/></svg>)";

TEST(ProfileHost, AnOutlineIsAddedBesideTheModelAsANewRevision) {
    fs::path base = fresh_folder("profile-add");
    // Declared before the child and the session, so it is destroyed after them and the folder
    // outlives both.
    const RemovedAtEnd removed{base};
    const fs::path data = base / "data";
    fs::create_directories(base / "files");
    fs::copy_file(models / "STL" / "sphereWithHole.stl", base / "files" / "sphere.stl");
    const fs::path svg = write_file(base / "files" / "Logo.svg", logo);
    const fs::path text_only = write_file(base / "files" / "Words.svg",
                                          R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><text>Hi</text></svg>)");
    // The data folder is handed over in the environment, which keeps the host's projects inside
    // this test's own folder.
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
    Session s(child);
    auto created = s.ok("create_project", "{}");
    const std::string id = created.find("id")->as_string();
    auto imported = s.ok("import_model", "{" + at_of(created) + R"(,"path":)" +
                                             json_text((base / "files" / "sphere.stl").string()) + "}");
    // The import makes the first revision; the counts below build on it.
    ASSERT_EQ(imported.find("revisionCount")->as_uint(), 1u);

    // Refusals before the claim, and a refused drawing after it that frees the design again.
    EXPECT_EQ(s.err("add_profile", "{" + at_of(imported) + R"(,"path":"/x/logo.png"})"), "Choose an SVG drawing (.svg).");
    EXPECT_EQ(s.err("add_profile", "{" + at_of(imported) + R"(,"path":"/x/a.svg","height":0.09})"),
              "The height must be from 0.1 to 1000 mm (not 0.09).");
    EXPECT_EQ(s.err("add_profile", "{" + at_of(imported) + R"(,"path":)" + json_text(text_only.string()) + "}"),
              "Words.svg: This SVG only has text; convert it to paths (outlines) in your drawing app first.");

    // The bounds of what is already on the bed, here 40 mm in each direction, and the bed's size,
    // sent so that the outline can be put next to the model.
    const std::string beside = R"(,"beside":{"min":[-20,-20,0],"max":[20,20,40],"bed":[256,256]})";
    auto added = s.ok("add_profile", "{" + at_of(imported) + R"(,"path":)" + json_text(svg.string()) +
                                         R"(,"height":3)" + beside + "}");
    // The feature's id is the file's name without its extension, in lower case.
    EXPECT_EQ(added.find("feature")->as_string(), "logo");
    const auto& view = *added.find("view");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 2u);
    const auto& history = view.find("history")->as_array();
    EXPECT_EQ(history.back().find("label")->as_string(), "Add \"Logo.svg\"");
    EXPECT_EQ(history.back().find("source")->as_string(), "import");
    const auto& asset = *added.find("asset");
    const std::string profile_id = asset.find("id")->as_string();
    EXPECT_EQ(asset.find("name")->as_string(), "Logo.svg");
    // Compared as written JSON, which also fixes the number format: 20.0, not 20.
    EXPECT_EQ(tl::json::write(*asset.find("size")), "[20.0,10.0]");
    EXPECT_EQ(asset.find("contours")->as_uint(), 2u);
    EXPECT_EQ(asset.find("fill")->as_string(), "evenodd");
    // An added asset carries no kind; that member belongs to the records of attach_files.
    EXPECT_EQ(asset.find("kind"), nullptr);
    EXPECT_EQ(tl::json::write(*added.find("notes")), "[]");
    const fs::path assets = data / "projects" / id / "assets";
    // Each outline is stored as two files named after its id, the profile and its JSON
    // description.
    EXPECT_TRUE(fs::is_regular_file(assets / (profile_id + ".profile")));
    EXPECT_TRUE(fs::is_regular_file(assets / (profile_id + ".json")));

    auto listed = s.ok("list_profiles", R"({"id":)" + json_text(id) + "}");
    ASSERT_EQ(listed.as_array().size(), 1u);
    // The listing must give the same record as the add did, member for member and in the same
    // order, since the written text is compared.
    EXPECT_EQ(tl::json::write(listed.as_array()[0]), tl::json::write(asset));

    // A name with a dot of its own loses only its extension.
    const fs::path dotted = write_file(base / "files" / "my.logo.svg", logo);
    // Both the height and the neighbour's bounds are left out here, so the command must work
    // without them. The view is the one from the previous add, as the epoch has moved on.
    auto again = s.ok("add_profile", "{" + at_of(view) + R"(,"path":)" + json_text(dotted.string()) + "}");
    const auto& again_view = *again.find("view");
    EXPECT_EQ(again_view.find("history")->as_array().back().find("label")->as_string(), "Add \"my.logo.svg\"");
    EXPECT_EQ(again.find("asset")->find("name")->as_string(), "my.logo.svg");
    const auto& features = again_view.find("recipe")->find("features")->as_array();
    ASSERT_FALSE(features.empty());
    EXPECT_EQ(features.back().find("id")->as_string(), again.find("feature")->as_string());
    EXPECT_EQ(features.back().find("name")->as_string(), "my.logo");

    // The refused drawing left no claim: an edit right after it is accepted.
    auto committed = s.ok("commit_edit", "{" + at_of(again_view) + R"(,"changes":{"title":"Renamed"},"label":"Rename"})");
    // Four revisions: the import, the two outlines and this rename. The refused calls added none.
    EXPECT_EQ(committed.find("revisionCount")->as_uint(), 4u);
}

TEST(ProfileHost, AttachedFilesAnswerOneRecordEach) {
    fs::path base = fresh_folder("profile-attach");
    const RemovedAtEnd removed{base};
    const fs::path data = base / "data";
    const fs::path files = base / "files";
    fs::create_directories(files);
    // The extension is copied in capitals on purpose; the picture must still be recognised as
    // image/png.
    fs::copy_file(QM_PHOTO_FIXTURE, files / "PHOTO.PNG");
    fs::copy_file(models / "STL" / "sphereWithHole.stl", files / "sphere.stl");
    write_file(files / "Logo.svg", logo);
    // No physical width: stored 60 mm wide.
    write_file(files / "plain.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20"/></svg>)");
    write_file(files / "notes.txt", "hello");
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
    Session s(child);
    auto created = s.ok("create_project", "{}");
    const std::string id = created.find("id")->as_string();
    // Builds the arguments for attach_files from bare file names, in the order given. Nothing
    // checks that the files exist, so it also serves the refusals.
    auto paths = [&](std::vector<std::string> names) {
        std::string out = R"({"id":)" + json_text(id) + R"(,"paths":[)";
        for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + json_text((files / names[i]).string());
        return out + "]}";
    };

    // Seven names, one more than allowed, and none of them exists: the count is checked before any
    // file is touched.
    EXPECT_EQ(s.err("attach_files", paths({"a", "b", "c", "d", "e", "f", "g"})),
              "Attach one to six pictures or models at a time.");
    EXPECT_EQ(s.err("attach_files", paths({})), "Attach one to six pictures or models at a time.");
    EXPECT_EQ(s.err("attach_files", paths({"notes.txt"})),
              "notes.txt: attach PNG, JPEG, WebP or GIF pictures, STL, 3MF or OBJ models, or SVG drawings.");

    auto attached = s.ok("attach_files", paths({"PHOTO.PNG", "sphere.stl", "plain.svg"}));
    ASSERT_EQ(attached.as_array().size(), 3u);
    const auto& image = attached.as_array()[0];
    EXPECT_EQ(image.find("kind")->as_string(), "image");
    EXPECT_EQ(image.find("name")->as_string(), "PHOTO.PNG");
    EXPECT_EQ(image.find("mime")->as_string(), "image/png");
    auto photo = base64_decode(image.find("data")->as_string());
    ASSERT_TRUE(photo.has_value());
    // The decoded picture is as long as the file.
    EXPECT_EQ(photo->size(), fs::file_size(files / "PHOTO.PNG"));

    const auto& model = attached.as_array()[1];
    EXPECT_EQ(model.find("kind")->as_string(), "model");
    EXPECT_EQ(model.find("name")->as_string(), "sphere.stl");
    // Only the id's first letter is fixed; the rest differs between runs and is not checked.
    EXPECT_EQ(model.find("asset")->as_string()[0], 'm');
    EXPECT_GT(model.find("triangles")->as_uint(), 0u);
    EXPECT_EQ(model.find("parts"), nullptr);

    const auto& profile = attached.as_array()[2];
    EXPECT_EQ(profile.find("kind")->as_string(), "profile");
    EXPECT_EQ(profile.find("name")->as_string(), "plain.svg");
    // The drawing is 40 by 20 without a physical unit, so it is scaled to 60 mm wide and keeps its
    // proportions: 20 × 60 / 40 = 30.
    EXPECT_EQ(tl::json::write(*profile.find("size")), "[60.0,30.0]");
    EXPECT_EQ(profile.find("contours")->as_uint(), 1u);
    EXPECT_EQ(profile.find("points")->as_uint(), 4u);
    // Pictures carry their own data, so only the model and the outline come with a rendered
    // preview.
    for (const auto* record : {&model, &profile}) {
        const std::string preview = record->find("preview")->as_string();
        ASSERT_TRUE(preview.starts_with("data:image/png;base64,"));
        // 22 is the length of the prefix just checked, so what remains is pure base64.
        auto png = base64_decode(std::string_view(preview).substr(22));
        ASSERT_TRUE(png.has_value());
        // The first eight bytes of any PNG file are this fixed signature.
        EXPECT_EQ(std::string(png->begin(), png->begin() + 8), "\x89PNG\r\n\x1a\n");
        // Setting this variable to an existing folder keeps the previews as model.png and
        // profile.png, to be looked at by eye; the test's result does not depend on it.
        if (const char* keep = std::getenv("QM_KEEP_PREVIEWS")) {
            std::ofstream out(fs::path(keep) / (record->find("kind")->as_string() + ".png"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        }
    }
    const fs::path assets = data / "projects" / id / "assets";
    EXPECT_TRUE(fs::is_regular_file(assets / (profile.find("asset")->as_string() + ".profile")));

    // Pictures up to exactly 5,000,000 bytes.
    write_file(files / "edge.gif", std::string(5'000'000, 'g'));
    // Both files are just one repeated letter, so the picture type is taken from the extension and
    // not from the content. One byte over the limit is enough for a refusal.
    write_file(files / "over.webp", std::string(5'000'001, 'w'));
    auto edge = s.ok("attach_files", paths({"edge.gif"}));
    EXPECT_EQ(edge.as_array()[0].find("mime")->as_string(), "image/gif");
    EXPECT_EQ(s.err("attach_files", paths({"over.webp"})), "over.webp is larger than 5 MB.");

    // The second of three failing: its sentence alone, and the first one's asset stays.
    const auto before = std::distance(fs::directory_iterator(assets), fs::directory_iterator());
    EXPECT_EQ(s.err("attach_files", paths({"Logo.svg", "missing.png", "sphere.stl"})),
              "Could not read missing.png: No such file or directory");
    // Two more entries are the profile and JSON files of Logo.svg; the sphere after the missing
    // file must leave nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(assets), fs::directory_iterator()), before + 2);
}


// Drawings that once kept add_profile busy for minutes, and other designs' edits refused
// meanwhile: each is added and built, and a drawing beyond the size limit is refused with the
// sentence that says so.
struct Crowded {
    std::string name;
    std::string svg;
    std::string answer;  // the asset's size, or the refusal
};
void PrintTo(const Crowded& c, std::ostream* os) { *os << c.name; }

// 5,000 triangles turned about one centre; with `both_ways`, every other one winds the other way.
std::string turned_triangles(bool both_ways = false) {
    // r is the distance from centre to corner of a triangle with 50 mm sides, about 28.87. Turned
    // through all its positions the triangle fills almost a full circle, so the drawing measures
    // 2r = 57.735 both ways.
    const double r = 50 / std::sqrt(3.0), pi = 3.141592653589793;
    std::string d;
    for (int i = 0; i < 5000; ++i) {
        // A third of a turn brings an equilateral triangle back onto itself, so the 5,000 steps of
        // 0.024 degrees cover only that third and no two triangles coincide.
        const double a = i * (2 * pi / 3) / 5000;
        // Stepping the corners backwards gives the same triangle with the opposite winding, so the
        // outline stays as it was while the overlaps count differently.
        const double turn = both_ways && i % 2 ? -1 : 1;
        for (int k = 0; k < 3; ++k)
            d += fmt::format("{}{:.6f} {:.6f}", k ? "L" : "M", 50 + r * std::cos(a + turn * k * 2 * pi / 3),
                             50 + r * std::sin(a + turn * k * 2 * pi / 3));
        d += "Z";
    }
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100"><path d=")" + d +
           R"("/></svg>)";
}

std::string stroked(int points, std::string_view width) {
    // The line runs from left to right and jumps between 0 and 100 at each point. With three
    // points it is M0 0, then 33.3 100, then 66.7 0.
    std::string d = "M0 0";
    for (int i = 1; i < points; ++i) d += fmt::format(" L{} {}", i * 100.0 / points, i % 2 ? 100 : 0);
    // The stroke width is passed as text, so a value such as 1e308 reaches the drawing exactly as
    // the row wrote it.
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)"
                       R"(<path fill="none" stroke="black" stroke-width="{}" d="{}"/></svg>)",
                       width, d);
}

class ProfileHostCrowds : public ::testing::TestWithParam<Crowded> {};
TEST_P(ProfileHostCrowds, AreAddedOrRefusedPlainly) {
    fs::path base = fresh_folder("profile-crowd");
    const RemovedAtEnd removed{base};
    const fs::path svg = write_file(base / "files" / "d.svg", GetParam().svg);
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    auto created = s.ok("create_project", "{}");
    const std::string request = "{" + at_of(created) + R"(,"path":)" + json_text(svg.string()) + "}";
    // An accepted drawing must also be built: the design started empty, so its revision count goes
    // from 0 to 1.
    if (GetParam().answer.starts_with("[")) {
        auto added = s.ok("add_profile", request);
        EXPECT_EQ(tl::json::write(*added.find("asset")->find("size")), GetParam().answer);
        EXPECT_EQ(added.find("view")->find("revisionCount")->as_uint(), 1u);
    } else {
        EXPECT_EQ(s.err("add_profile", request), GetParam().answer);
    }
}
// In the 5,000-point zigzag the last point is at 99.98, so the band is 199.98 wide, and the
// slightly slanted ends add about 0.01 above and below: 60 × 100.02 / 199.98 = 30.009. With 50,000
// points that addition shrinks to 0.001 and gives 30.001. Refusals by the reader name the file,
// d.svg, while those from the build name the feature, d.
INSTANTIATE_TEST_SUITE_P(
    ProfileHost, ProfileHostCrowds,
    ::testing::Values(
        Crowded{"5,000 overlapping triangles in one path", turned_triangles(), "[57.735,57.735]"},
        Crowded{"5,000 overlapping triangles winding both ways in turn", turned_triangles(true),
                "d: the result is too large; use fewer or simpler features"},
        // The zigzag's miters are far past their limit and bevelled: its band reaches half the
        // width out on the left and right but no higher or lower than the zigzag, 200 × 100.
        Crowded{"a zigzag of 5,000 points stroked 100 wide", stroked(5000, "100"), "[60.0,30.009]"},
        Crowded{"a zigzag of 50,000 points stroked 100 wide", stroked(50000, "100"), "[60.0,30.001]"},
        Crowded{"a drawing a million units wide, without a physical width",
                R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000000 500000">)"
                R"(<rect width="1000000" height="500000"/></svg>)",
                "[60.0,30.0]"},
        Crowded{"a drawing 150,000 mm wide, read again at the set width",
                R"(<svg xmlns="http://www.w3.org/2000/svg" width="150000mm" height="75000mm" viewBox="0 0 100 50">)"
                R"(<rect width="100" height="50"/></svg>)",
                "[60.0,30.0]"},
        Crowded{"a line stroked 1e8 wide", stroked(3, "1e8"),
                "d.svg: This SVG is too large to import (more than 100000 mm across); scale it down in your drawing app first."},
        Crowded{"a line stroked 1e308 wide", stroked(3, "1e308"),
                "d.svg: This SVG is too large to import (more than 100000 mm across); scale it down in your drawing app first."}));

// 5,000 triangles 50 mm across at random places and turns in a 3,000-unit box, every other
// one winding the other way: the reading is quick, and the fill the build extrudes is one
// long sweep after many short ones.
std::string scattered_triangles_both_ways() {
    // The drawing has no physical unit, so 50 mm is converted at 96 pixels per inch to about 189
    // units. Corners then lie about 109 units from their centre, inside the 200-unit margin that
    // the view box leaves around the 3,000-unit area.
    const double side = 50 / 25.4 * 96, r = side / std::sqrt(3.0), pi = 3.141592653589793;
    // The fixed start value makes the same drawing on each run, so a failure can be repeated. The
    // multiplication is meant to wrap, which unsigned arithmetic defines.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2 to the
        // 53rd, so results run from 0 up to but not including 1.
        return double(state >> 11) / double(1ull << 53);
    };
    std::string d;
    for (int i = 0; i < 5000; ++i) {
        const double x = next() * 3000, y = next() * 3000, a = next() * 2 * pi;
        // The sign sets the direction in which the corners are visited, and with it the winding.
        const double turn = i % 2 ? -2 * pi / 3 : 2 * pi / 3;
        for (int k = 0; k < 3; ++k)
            d += fmt::format("{}{:.3f} {:.3f}", k ? "L" : "M", x + r * std::cos(a + k * turn), y + r * std::sin(a + k * turn));
        d += "Z";
    }
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="3400" height="3400" viewBox="-200 -200 3400 3400"><path d=")" +
           d + R"("/></svg>)";
}

// A cancel sent while a crowded drawing is read and built ends that edit with the cancel
// sentence, and the design takes its next edit at once.
TEST(ProfileHost, ACancelEndsAHeavyOutlineAndFreesTheDesign) {
    fs::path base = fresh_folder("profile-cancel");
    const RemovedAtEnd removed{base};
    const fs::path heavy = write_file(base / "files" / "Crowd.svg", scattered_triangles_both_ways());
    const fs::path svg = write_file(base / "files" / "Logo.svg", logo);
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    auto created = s.ok("create_project", "{}");
    const std::string id = created.find("id")->as_string();

    // Sent without waiting for the answer, because the probes and the cancel have to go out while
    // this edit is still running.
    child.send(R"({"id":100,"cmd":"add_profile","args":{)" + at_of(created) + R"(,"path":)" +
               json_text(heavy.string()) + R"(,"width":60}})");
    // An edit at a later epoch is refused as running once the first has taken the design (and
    // as out of date before); the cancel follows the first such refusal.
    const std::string probe = R"(,"cmd":"add_profile","args":{"id":)" + json_text(id) + R"(,"epoch":1000,"path":)" +
                              json_text(svg.string()) + "}}";
    // Probe ids count up from 200 and so never meet 100, the heavy edit, or 101, the cancel.
    std::uint64_t next_probe = 200;
    child.send(R"({"id":)" + std::to_string(next_probe) + probe);
    std::string answer;
    bool cancel_sent = false, cancel_answered = false;
    // Waits for both answers, which may come in either order. Leaving the cancel's answer unread
    // would put it in front of the replies to the requests after the loop.
    while (answer.empty() || !cancel_answered) {
        auto line = tl::json::parse(child.read_line());
        ASSERT_TRUE(line.has_value());
        // Events arrive on the same stream and carry no request id, so they are skipped before the
        // id is read.
        if (line->find("event")) continue;
        const auto id_of_answer = line->find("id")->as_uint();
        if (id_of_answer == 100) answer = tl::json::write(*line);
        if (id_of_answer == 101) cancel_answered = true;
        if (id_of_answer == next_probe && !cancel_sent) {
            ASSERT_NE(line->find("err"), nullptr) << tl::json::write(*line);
            // A cancel sent any earlier could find no edit to stop, hence the wait for this exact
            // sentence.
            if (line->find("err")->as_string() == "An edit is already running for this model.") {
                child.send(R"({"id":101,"cmd":"cancel_edit","args":{"id":)" + json_text(id) + "}}");
                cancel_sent = true;
            } else if (answer.empty()) {
                // The heavy edit has not taken the design yet, so another probe follows. Each one
                // waits for the answer to the one before, so at most one is under way.
                child.send(R"({"id":)" + std::to_string(++next_probe) + probe);
            }
        }
        // If the heavy edit ends before a cancel was sent, the test has proved nothing, and the
        // loop would wait forever for the cancel's answer. This stops it and shows what the edit
        // answered.
        ASSERT_FALSE(!answer.empty() && !cancel_sent) << answer;
    }
    EXPECT_EQ(answer, R"({"id":100,"err":"Edit cancelled."})");

    auto opened = s.ok("open_project", R"({"id":)" + json_text(id) + "}");
    // The cancelled edit must leave no revision behind.
    EXPECT_EQ(opened.find("revisionCount")->as_uint(), 0u);
    // Uses the freshly opened view, so the request carries the design's current epoch whatever the
    // cancelled edit did to it.
    auto added = s.ok("add_profile", "{" + at_of(opened) + R"(,"path":)" + json_text(svg.string()) + "}");
    EXPECT_EQ(added.find("view")->find("revisionCount")->as_uint(), 1u);
}

}  // namespace
}  // namespace quillmere::app::testing
