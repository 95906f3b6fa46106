// The reply bodies of the design, edit and other page commands, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "records/project_files.hpp"
#include "records/replies.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

// A design just created: nothing built yet.
ProjectView new_design() {
    // Fields not set here keep their defaults, and the expected text depends on them: no revision,
    // zero counts and epoch, no report, false undo and redo flags, empty messages and history. A
    // changed default in ProjectView shows up in the tests that compare the whole body.
    ProjectView view;
    view.id = "0b6f3d2a-9c1e-4f5a-8d7b-2e4c6a8f0b1d";
    view.name = "Gear";
    // The recipe is a free JSON value, so its keys come out in the order parsed here and must
    // stand in the same order in new_design_body.
    view.recipe = testing::parse(R"({"version":3,"title":"","parameters":[],"features":[]})");
    view.palette = {Filament::main()};
    return view;
}

// Must match new_design() field by field. The text is also compared in HistoryPosition and
// embedded in ProfileAddedWithoutNotes, so a change to it reaches three tests. An unset revision
// and an unset report are written as null, not left out.
constexpr std::string_view new_design_body =
    R"({"id":"0b6f3d2a-9c1e-4f5a-8d7b-2e4c6a8f0b1d","name":"Gear","revision":null,)"
    R"("revisionNumber":0,"revisionCount":0,"epoch":0,)"
    R"("recipe":{"version":3,"title":"","parameters":[],"features":[]},)"
    R"("palette":[{"id":"main","name":"Main","color":"#D28F61"}],"report":null,)"
    R"("canUndo":false,"canRedo":false,"messages":[],"history":[]})";

TEST(ProjectReplies, NewDesign) {
    EXPECT_EQ(reply_body(new_design()), new_design_body);
}

// With no revision set and a count of 3, the design stands before its first revision: the body
// says revision null and number 0, yet still carries the count, the redo flag and the full
// history.
TEST(ProjectReplies, EveryRevisionUndone) {
    ProjectView view = new_design();
    view.revisionCount = 3;
    view.epoch = 7;
    view.canRedo = true;
    // The first filament has a material and the second has none. The missing one drops its key
    // from the body instead of becoming null, unlike revision and report. The quotes in the name
    // check that palette texts are escaped.
    view.palette = {Filament{"a", "Red \"PLA\"", "#FF0000", "PLA"},
                    Filament{"b", "Blue", "#0000FF", {}}};
    // The three empty trailing members of the user's line are left out when written, so only role
    // and text remain. The assistant's line fills the last one, which appears as "cost". The
    // balance of -20 shows that the amount is signed.
    view.messages = {Line{"user", "make it\nbigger", {}, {}, {}},
                     Line{"assistant", "Done.", {}, {}, TurnCost{1500, -20}}};
    // The sources are enumeration values written as lower-case words, so the expected text fixes
    // the spelling of "chat", "editor" and "import". The entries keep the order of the list.
    view.history = {RevisionInfo{"First", RevisionSource::Chat, 10},
                    RevisionInfo{"Second", RevisionSource::Editor, 11},
                    RevisionInfo{"Third", RevisionSource::Import, 12}};
    EXPECT_EQ(
        reply_body(view),
        R"({"id":"0b6f3d2a-9c1e-4f5a-8d7b-2e4c6a8f0b1d","name":"Gear","revision":null,)"
        R"("revisionNumber":0,"revisionCount":3,"epoch":7,)"
        R"("recipe":{"version":3,"title":"","parameters":[],"features":[]},)"
        R"("palette":[{"id":"a","name":"Red \"PLA\"","color":"#FF0000","material":"PLA"},)"
        R"({"id":"b","name":"Blue","color":"#0000FF"}],"report":null,)"
        R"("canUndo":false,"canRedo":true,)"
        R"("messages":[{"role":"user","text":"make it\nbigger"},)"
        R"({"role":"assistant","text":"Done.","cost":{"chargedMicros":1500,"balanceMicros":-20}}],)"
        R"("history":[{"label":"First","source":"chat","time":10},)"
        R"({"label":"Second","source":"editor","time":11},)"
        R"({"label":"Third","source":"import","time":12}]})");
}

// Only two runs of neighbouring keys are searched for, so the test fixes their order and values
// without repeating the rest of the body. On failure the whole body is printed.
TEST(ProjectReplies, CurrentRevisionWithItsReport) {
    ProjectView view = new_design();
    view.revision = "r2";
    view.revisionNumber = 2;
    view.revisionCount = 2;
    view.canUndo = true;
    // Only engine and volume are set. The empty warnings list is still written, while unset parts
    // such as bounds and size leave no key, which is why "volume" follows "warnings" directly. A
    // whole number of type double keeps its ".0".
    Report report;
    report.engine = "Manifold 3.5.5";
    report.volume = 12.0;
    view.report = report;
    const std::string body = reply_body(view);
    EXPECT_NE(body.find(R"("revision":"r2","revisionNumber":2,"revisionCount":2,)"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find(R"("report":{"engine":"Manifold 3.5.5","warnings":[],"volume":12.0},)"
                        R"("canUndo":true,"canRedo":false,)"),
              std::string::npos)
        << body;
}

// One view goes through all the calls, so set_position must overwrite what the previous call left,
// including clearing fields. The cursor counts the revisions that are applied, so cursor n selects
// the element at index n - 1.
TEST(ProjectReplies, HistoryPosition) {
    const std::vector<std::string> three = {"r1", "r2", "r3"};
    ProjectView view = new_design();
    // An empty list at cursor 0 must give the same body as a design that was never positioned.
    set_position(view, {}, 0);
    EXPECT_EQ(reply_body(view), new_design_body);

    // Cursor 0 selects nothing, but the count still comes from the list: three revisions remain to
    // redo and none to undo.
    set_position(view, three, 0);  // every revision undone
    EXPECT_FALSE(view.revision);
    EXPECT_EQ(view.revisionNumber, 0u);
    EXPECT_EQ(view.revisionCount, 3u);
    EXPECT_FALSE(view.canUndo);
    EXPECT_TRUE(view.canRedo);

    // Cursor 2 selects three[1], which is "r2". One revision lies before it and one after it, so
    // both directions are open.
    set_position(view, three, 2);
    EXPECT_EQ(view.revision, "r2");
    EXPECT_TRUE(view.canUndo);
    EXPECT_TRUE(view.canRedo);

    // At cursor 3 the last revision is current, so redo must switch back to false after the
    // previous call had set it.
    set_position(view, three, 3);
    EXPECT_EQ(view.revision, "r3");
    EXPECT_FALSE(view.canRedo);

    // Cursor 9 is cut to 3, so the lookup uses index 2 and the reported number is 3, not 9.
    set_position(view, three, 9);  // a cursor beyond the list stops at its end
    EXPECT_EQ(view.revision, "r3");
    EXPECT_EQ(view.revisionNumber, 3u);
}

TEST(ProjectReplies, EffectivePaletteAndReport) {
    // An empty palette is replaced by the single main filament; the next check shows that a
    // palette with an entry is returned unchanged, without the main filament added.
    EXPECT_EQ(effective_palette({}), std::vector<Filament>{Filament::main()});
    const Filament own[] = {{"a", "A", "#010203", "PETG"}};
    EXPECT_EQ(effective_palette(own), std::vector<Filament>(std::begin(own), std::end(own)));

    // A report that is absent and one that breaks off in the middle both give an empty result, so
    // a view can be built without one.
    EXPECT_FALSE(view_report(std::nullopt));
    EXPECT_FALSE(view_report(std::string("{\"engine\":")));
    // The text is padded with blanks up to the limit. White space after the object is allowed, so
    // it stays readable JSON and only its size can decide the result. It starts at 14 bytes, so
    // max_report_bytes - 14 blanks are added.
    std::string large = R"({"engine":"e"})";
    EXPECT_TRUE(view_report(large));
    large.append(max_report_bytes - large.size(), ' ');
    EXPECT_TRUE(view_report(large));
    // One more blank takes the text a single byte over the limit. The limit itself is therefore
    // still accepted, and this is the first size refused.
    large += ' ';
    EXPECT_FALSE(view_report(large));

    // The result is unsigned, so a time before zero is raised to 0; a plain conversion of -1 would
    // wrap to a huge number.
    EXPECT_EQ(updated_seconds(-1), 0u);
    EXPECT_EQ(updated_seconds(1765900000), 1765900000u);
}

TEST(ProjectReplies, Summaries) {
    // The second design has the time 0, which is written as a number like any other and not
    // treated as missing.
    const ProjectSummary designs[] = {{"a", "Say \"hi\"\nthere", 1765900000}, {"b", "Old", 0}};
    EXPECT_EQ(reply_body(designs[0]),
              R"({"id":"a","name":"Say \"hi\"\nthere","updated":1765900000})");
    // The span is written out because reply_body has overloads for lists of several element types.
    // For the empty list below, the element type in the span is the only thing that selects the
    // overload.
    EXPECT_EQ(reply_body(std::span<const ProjectSummary>(designs)),
              R"([{"id":"a","name":"Say \"hi\"\nthere","updated":1765900000},)"
              R"({"id":"b","name":"Old","updated":0}])");
    EXPECT_EQ(reply_body(std::span<const ProjectSummary>()), "[]");
    // The escaped name reads back unchanged.
    const auto back = tl::json::parse(reply_body(designs[0]));
    // Stops the test if the text does not parse, because the next line reads through the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find("name")->as_string(), designs[0].name);
}

TEST(ProjectReplies, ControlCharactersInNames) {
    const ProjectSummary summary{"x", std::string("\b\f\t\r\x01\x1f\\/\xc3\xa9", 10), 5};
    EXPECT_EQ(reply_body(summary),
              "{\"id\":\"x\",\"name\":\"\\b\\f\\t\\r\\u0001\\u001f\\\\/\xc3\xa9\",\"updated\":5}");
}

TEST(EditReplies, PreviewOfGenerationZero) {
    // Generation 0 must be written as a number, not dropped as if it were unset. The recipe has no
    // "parameters" key, and none is added when it is written.
    const PreviewResult result{
        0, testing::parse(R"({"version":3,"title":"t","features":[{"id":"b"}]})"), Report{}};
    EXPECT_EQ(PreviewResult::to_json(result),
              R"({"generation":0,"recipe":{"version":3,"title":"t","features":[{"id":"b"}]},)"
              R"("report":{"engine":"","warnings":[]}})");
    // This is 2^64 - 1, the largest 64-bit unsigned value. A detour through a double would round
    // it to 18446744073709551616, so the digits show that it is written as an integer.
    const PreviewResult largest{18446744073709551615u, testing::parse("{}"), Report{}};
    EXPECT_EQ(
        PreviewResult::to_json(largest),
        R"({"generation":18446744073709551615,"recipe":{},"report":{"engine":"","warnings":[]}})");
}

TEST(EditReplies, ProfileAddedWithoutNotes) {
    // The asset carries a kind and the hash "abc123", and neither may appear in the expected text.
    // The fill rule is written as the lower-case word "nonzero", and the size of 20.0 by 10.5
    // becomes an array of two numbers.
    ProfileAsset asset{
        "p0123456789", ProfileKind::Profile, "Logo", {20.0, 10.5}, 2, 40, FillRule::NonZero, {},
        "abc123"};
    const ProfileAdded added{new_design(), "outline-1", profile_description(asset), {}};
    // The view is nested unchanged, so the text of a new design is reused here. It is turned into
    // a std::string first because a string_view can't be joined with +.
    EXPECT_EQ(ProfileAdded::to_json(added),
              std::string(R"({"view":)") + std::string(new_design_body) +
                  R"(,"feature":"outline-1","asset":{"id":"p0123456789","name":"Logo",)"
                  R"("size":[20.0,10.5],"contours":2,"points":40,"fill":"nonzero"},"notes":[]})");
}

TEST(EditReplies, ProfileAddedNeverShowsHashOrKind) {
    // The asset value is built by hand with "kind" and "hash" still in it, so the writer itself
    // has to take them out, whoever made the value. The other keys, here "id" and the unrelated
    // "n", stay in their order.
    const ProfileAdded added{new_design(),
                             "f",
                             testing::parse(R"({"kind":"profile","id":"p1","hash":"h","n":[1]})"),
                             {"Scaled to 50 mm."}};
    const std::string body = ProfileAdded::to_json(added);
    EXPECT_NE(
        body.find(R"("feature":"f","asset":{"id":"p1","n":[1]},"notes":["Scaled to 50 mm."]})"),
        std::string::npos)
        << body;
    // A default-constructed JSON value is null. Taking out keys must cope with a value that is not
    // an object, and the result is "asset":null with the key kept.
    const ProfileAdded none{new_design(), "f", tl::json::Value(), {}};
    EXPECT_TRUE(ProfileAdded::to_json(none).ends_with(R"("feature":"f","asset":null,"notes":[]})"));
}

TEST(OtherReplies, Orientations) {
    // The second row holds the awkward numbers: 1e21 is written with an exponent, and NaN, which
    // JSON can't express, becomes null. The key "score" stays, so both rows have the same keys.
    const Orientation list[] = {
        {{0.0, 0.0, 0.0}, {0.0, 0.0, -1.0}, 12.5, 100.0, 20.0, 0.25},
        {{90.0, 0.0, -45.5}, {0.0, 1.0, 0.0}, 0.0, 3.0, 1e21, std::nan("")},
    };
    EXPECT_EQ(reply_body(std::span<const Orientation>(list)),
              R"([{"rotate":[0.0,0.0,0.0],"down":[0.0,0.0,-1.0],"overhangArea":12.5,)"
              R"("bedContactArea":100.0,"height":20.0,"score":0.25},)"
              R"({"rotate":[90.0,0.0,-45.5],"down":[0.0,1.0,0.0],"overhangArea":0.0,)"
              R"("bedContactArea":3.0,"height":1e21,"score":null}])");
    EXPECT_EQ(reply_body(std::span<const Orientation>()), "[]");
}

TEST(OtherReplies, ModelFacts) {
    // The filament "b" is used in no layer and is still listed, with 0 and false. The size shows
    // how doubles are written: 20.125 in full, and 10.0 and 3.0 with their ".0".
    const ModelFacts facts{
        {{"Model", {10.0, 20.125, 3.0}}}, {{"main", 30, true}, {"b", 0, false}}, 30};
    EXPECT_EQ(
        reply_body(facts),
        R"({"objects":[{"name":"Model","size":[10.0,20.125,3.0]}],)"
        R"("colors":[{"id":"main","layers":30,"used":true},{"id":"b","layers":0,"used":false}],)"
        R"("layers":30})");
}

// "Body" has no plate and "Lid" has plate 2. The missing plate is written as null so that the key
// stays, and madeBy, which is left unset here, is treated the same way.
TEST(OtherReplies, InspectionWithAnUnknownPlate) {
    Inspection inspection;
    inspection.name = "bracket";
    inspection.format = "3mf";
    inspection.palette = {Filament::main()};
    inspection.objects = {{"Body", 2, 1, {0, 3}, {1.0, 2.0, 3.0}, 1200, std::nullopt},
                          {"Lid", 1, 0, {}, {1.0, 1.0, 0.5}, 12, 2}};
    inspection.plates = {1, 2};
    inspection.notes = {"Converted from inches."};
    // An infinite size has no JSON form and becomes null in its own place, so the array keeps
    // three elements and the other two can still be read by position.
    inspection.size = {10.0, 10.0, std::numeric_limits<double>::infinity()};
    // Set by hand to 1200 + 12, the sum of the two objects. The writer is only asked to write this
    // field.
    inspection.triangles = 1212;
    EXPECT_EQ(reply_body(inspection),
              R"({"name":"bracket","format":"3mf","madeBy":null,)"
              R"("palette":[{"id":"main","name":"Main","color":"#D28F61"}],)"
              R"("objects":[{"name":"Body","parts":2,"negative":1,"colors":[0,3],)"
              R"("size":[1.0,2.0,3.0],"triangles":1200,"plate":null},)"
              R"({"name":"Lid","parts":1,"negative":0,"colors":[],"size":[1.0,1.0,0.5],)"
              R"("triangles":12,"plate":2}],"plates":[1,2],"notes":["Converted from inches."],)"
              R"("size":[10.0,10.0,null],"triangles":1212})");
}

TEST(OtherReplies, GpuStateWritesEveryKey) {
    // A default state writes its empty list, its null and its false flags, so a reader finds the
    // same keys with or without adapters. The default preference is the high-performance one.
    EXPECT_EQ(reply_body(GpuState{}), R"({"adapters":[],"highPerformance":null,"hybrid":false,)"
                                      R"("preference":"highPerformance","applied":false})");
    // The name of the high-performance adapter repeats the second entry's name; the reply links
    // the two by name and holds no index. The memory figures are written as plain integers.
    GpuState hybrid{{{"Intel UHD Graphics 620", "Intel", 128, false},
                     {"GeForce RTX 3060", "NVIDIA", 6144, false}},
                    "GeForce RTX 3060",
                    true,
                    GpuPreference::System,
                    true};
    EXPECT_EQ(reply_body(hybrid),
              R"({"adapters":[{"name":"Intel UHD Graphics 620","vendor":"Intel","memory":128,)"
              R"("software":false},{"name":"GeForce RTX 3060","vendor":"NVIDIA","memory":6144,)"
              R"("software":false}],"highPerformance":"GeForce RTX 3060","hybrid":true,)"
              R"("preference":"system","applied":true})");
}

TEST(OtherReplies, SystemInfoAndBambuStatus) {
    // The raw string needs the delimiter j because the text contains a closing bracket followed by
    // a quote, after "bookworm", which would end an ordinary raw string there. The key "windows"
    // carries whatever system text it is given, here a Linux one.
    EXPECT_EQ(
        reply_body(SystemInfo{"Debian GNU/Linux 12 (bookworm)", "2.44.3", "1.2.0"}),
        R"j({"windows":"Debian GNU/Linux 12 (bookworm)","webview2":"2.44.3","version":"1.2.0"})j");
    // With nothing installed, path, version and problem are null and the printer list is empty; no
    // key is left out.
    EXPECT_EQ(reply_body(BambuStatus{}),
              R"({"installed":false,"path":null,"version":null,"projects":false,"mixing":false,)"
              R"("printers":[],"problem":null})");
    BambuStatus found{true, "/opt/bambu", "2.9.1", true, true, {}, std::nullopt};
    // The first printer has no default process and no default filaments, which gives null and an
    // empty list. The second fills both. The two rows together show that the keys of a printer
    // don't depend on its data.
    found.printers = {
        {"Bambu Lab X1C", "X1C", 0.4, 1, {256.0, 256.0, 256.0}, std::nullopt, {}},
        {"H2D", "H2D", 0.4, 2, {325.0, 320.0, 325.0}, "0.20mm Standard", {"PLA Basic", "PETG"}}};
    EXPECT_EQ(reply_body(found),
              R"({"installed":true,"path":"/opt/bambu","version":"2.9.1","projects":true,)"
              R"("mixing":true,"printers":[{"name":"Bambu Lab X1C","model":"X1C","nozzle":0.4,)"
              R"("extruders":1,"volume":[256.0,256.0,256.0],"defaultProcess":null,)"
              R"("defaultFilaments":[]},{"name":"H2D","model":"H2D","nozzle":0.4,"extruders":2,)"
              R"("volume":[325.0,320.0,325.0],"defaultProcess":"0.20mm Standard",)"
              R"("defaultFilaments":["PLA Basic","PETG"]}],"problem":null})");
}

TEST(OtherReplies, Attachments) {
    // The last member holds the parts and is empty here. The reply then has no "parts" key,
    // although the empty notes list is written.
    ModelAttachment model{
        "cup.stl", "m0123456789", {1.0, 2.0, 3.0}, 12, {}, "data:image/png;base64,iVBO", {}};
    // A copy that differs only in its parts, so the two model entries in the reply may differ only
    // by the "parts" array after "preview". The part has no name of its own, which is written as
    // null.
    ModelAttachment parted = model;
    parted.parts = {{"m0000000001", std::nullopt, "Cup", true, "#00FF00", {1.0, 1.0, 1.0}, 4}};
    // Attachment can hold an image, a model or a profile, and the alternative held decides both
    // the "kind" word and the keys that follow it. The list mixes all three to check that order
    // and kind are kept.
    const Attachment list[] = {
        {ImageAttachment{"photo.png", "image/png", "iVBORw0KGgo="}},
        {model},
        {parted},
        {ProfileAttachment{"logo.svg",
                           "p0123456789",
                           {20.0, 10.0},
                           2,
                           40,
                           {"Closed 1 path."},
                           "data:image/png;base64,AA=="}},
    };
    EXPECT_EQ(reply_body(std::span<const Attachment>(list)),
              R"([{"kind":"image","name":"photo.png","mime":"image/png","data":"iVBORw0KGgo="},)"
              R"({"kind":"model","name":"cup.stl","asset":"m0123456789","size":[1.0,2.0,3.0],)"
              R"("triangles":12,"notes":[],"preview":"data:image/png;base64,iVBO"},)"
              R"({"kind":"model","name":"cup.stl","asset":"m0123456789","size":[1.0,2.0,3.0],)"
              R"("triangles":12,"notes":[],"preview":"data:image/png;base64,iVBO",)"
              R"("parts":[{"asset":"m0000000001","name":null,"object":"Cup","negative":true,)"
              R"("color":"#00FF00","size":[1.0,1.0,1.0],"triangles":4}]},)"
              R"({"kind":"profile","name":"logo.svg","asset":"p0123456789","size":[20.0,10.0],)"
              R"("contours":2,"points":40,"notes":["Closed 1 path."],)"
              R"("preview":"data:image/png;base64,AA=="}])");
}

TEST(OtherReplies, ExportResults) {
    // An empty optional gives the bare word null, not an object with null members, so a reader can
    // tell "no result" from a result without a warning.
    EXPECT_EQ(reply_body(std::optional<ExportResult>()), "null");
    const ExportResult saved{"/home/u/cup.3mf", {"/home/u/cup.3mf"}, std::nullopt};
    EXPECT_EQ(reply_body(std::optional<ExportResult>(saved)),
              R"({"path":"/home/u/cup.3mf","files":["/home/u/cup.3mf"],"warning":null})");
    // Passed without an optional around it, unlike the result above, and written in the same form
    // with the warning as a text.
    const ExportResult warned{"/tmp/x", {"a.stl", "b.stl"}, "Two colours had no volume."};
    EXPECT_EQ(
        reply_body(warned),
        R"({"path":"/tmp/x","files":["a.stl","b.stl"],"warning":"Two colours had no volume."})");
}

TEST(OtherReplies, ListsOfTextsAndRows) {
    // The second text contains a quote, so list elements must go through the same escaping as
    // object members.
    const std::vector<std::string> ids = {"m0123456789", "p\"q"};
    EXPECT_EQ(reply_body(std::span<const std::string>(ids)), R"(["m0123456789","p\"q"])");
    EXPECT_EQ(reply_body(std::span<const std::string>()), "[]");
    // Rows of free JSON are written as they were parsed: "z" stays before "a" because keys are not
    // sorted, and the integer 1 does not turn into 1.0.
    const std::vector<tl::json::Value> rows = {
        testing::parse(
            R"({"server":"ollama","label":"Ollama","baseUrl":"http://localhost:11434/v1","models":[]})"),
        testing::parse(R"({"z":1,"a":2.5})")};
    EXPECT_EQ(reply_body(std::span<const tl::json::Value>(rows)),
              R"([{"server":"ollama","label":"Ollama","baseUrl":"http://localhost:11434/v1",)"
              R"("models":[]},{"z":1,"a":2.5}])");
}

}  // namespace
}  // namespace quillmere::records
