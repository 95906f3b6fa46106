// The export commands through the dispatcher: the model facts of a stored revision, and
// exports in every format through a save dialog that answers what the test chose.
#include <gtest/gtest.h>

#include "support.hpp"
#include "tl-formats/zip_reader.hpp"

namespace quillmere::app::testing {
namespace {

// Answers every dialog with `answer`, and notes what was asked.
class ChosenPath final : public tl::platform::SaveDialog {
  public:
    explicit ChosenPath(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    boost::asio::awaitable<std::optional<std::string>> choose(
        tl::platform::SaveDialogRequest request) override {
        // Recorded before answering, so a dismissed dialog is noted too. The answer is kept rather
        // than moved out, so the same dialog can be asked again.
        asked.push_back(std::move(request));
        co_return answer_;
    }
    std::vector<tl::platform::SaveDialogRequest> asked;

  private:
    std::optional<std::string> answer_;
};

// Body in Red with one triangle painted Blue, Lid in Green; Unused is never printed.
tl::model::ModelDoc two_objects() {
    tl::model::ModelDoc model;
    // Regions and paint refer to these by position: Red 0, Unused 1, Green 2, Blue 3. The tests of
    // slots depend on this order.
    model.palette = {{"r", "Red", "#FF0000", std::nullopt},
                     {"u", "Unused", "#FFFFFF", std::nullopt},
                     {"g", "Green", "#00FF00", std::nullopt},
                     {"b", "Blue", "#0000FF", std::nullopt}};
    model.objects = {{"Body"}, {"Lid"}};
    auto body = tetra_region(0, 0, 0);
    // One entry for each of the four triangles. no_index leaves a triangle in its region's color,
    // here Red, and 3 paints the second one Blue.
    body.paint = std::vector<std::uint16_t>{tl::model::no_index, 3, tl::model::no_index,
                                            tl::model::no_index};
    model.regions.push_back(std::move(body));
    model.regions.push_back(tetra_region(1, 2, 20));
    return model;
}

struct ExportCommands : AppFixture {
    ExportCommands() {
        start();
        project = commit_small(make_project("Lamp"));
        revision = project.revisions.at(0);
    }
    records::Project project;
    std::string revision;

    // `heights` is a raw piece of JSON that must start with a comma, or be empty to leave both
    // heights out.
    std::string facts(std::string heights) {
        return call_text("model_facts", "{\"id\":\"" + project.id + "\",\"revision\":\"" +
                                            revision + "\"" + heights + "}");
    }
};

// The tetrahedron is 10 mm tall in the one default filament.
TEST_F(ExportCommands, ModelFactsTakeTheDefaultHeights) {
    // The part of the answer that doesn't depend on the heights; each check adds its own layer
    // counts to it.
    const std::string tetra =
        R"({"objects":[{"name":"Model","size":[10.0,10.0,10.0]}],"colors":[{"id":"main",)";
    // 50 layers over 10 mm, which is what layers of 0.2 mm give.
    EXPECT_EQ(facts(""), "ok " + tetra + R"("layers":50,"used":true}],"layers":50})");
    // The first layer follows the layer height when it is not given.
    EXPECT_EQ(facts(R"(,"layerHeight":0.5,"firstLayerHeight":null)"),
              "ok " + tetra + R"("layers":20,"used":true}],"layers":20})");
    // The first layer takes 2 mm, and the remaining 8 mm in layers of 0.5 mm make 16 more, so 17.
    EXPECT_EQ(facts(R"(,"layerHeight":0.5,"firstLayerHeight":2)"),
              "ok " + tetra + R"("layers":17,"used":true}],"layers":17})");
}

TEST_F(ExportCommands, ModelFactsRefuseBadHeightsAndMissingRevisions) {
    // One value below the lower limit and one above the upper limit, each in a different field, so
    // both fields are shown to be checked.
    EXPECT_EQ(facts(R"(,"layerHeight":0.01)"), "err Layer heights must be 0.02 to 10 mm.");
    EXPECT_EQ(facts(R"(,"firstLayerHeight":10.5)"), "err Layer heights must be 0.02 to 10 mm.");
    {
        auto store = desktop().designs.store().lock();
        // Removes just the model and leaves the revision itself in place, which is the state of a
        // pruned revision. The store lock ends with the block, before the command runs.
        fs::remove(store->project_folder(project.id) / "revisions" / revision / "model.bin");
    }
    EXPECT_EQ(facts(""), "err " + std::string(projects::pruned_model_sentence));
}

struct Exports : AppFixture {
    Exports() {
        start();
        recipe::Recipe recipe;
        recipe.version = 3;
        // The colon is there on purpose: it can't stay in a file name on every platform, and the
        // suggested names in the table read "Gear Large" without it.
        recipe.title = "Gear: Large";
        project = commit_model(make_project("Gear: Large"), std::move(recipe), "Gear", two_objects());
        revision = project.revisions.at(0);
        out = base / "out";
        fs::create_directories(out);
    }
    records::Project project;
    std::string revision;
    fs::path out;

    // Installs a new dialog in place of the last one. No path means the user closed it. The
    // returned pointer lets a test see what was asked.
    std::shared_ptr<ChosenPath> choose(std::optional<fs::path> path) {
        auto dialog = std::make_shared<ChosenPath>(
            path ? std::optional<std::string>(path->string()) : std::nullopt);
        app->save_dialog = dialog;
        return dialog;
    }
    // `extra` is a raw piece of JSON with its own leading comma, placed before the closing brace.
    // The format is passed on unchecked, so wrong ones can be tried.
    std::string export_as(std::string format, std::string extra = "") {
        return call_text("export_model", "{\"id\":\"" + project.id + "\",\"revision\":\"" +
                                             revision + "\",\"format\":\"" + format +
                                             "\",\"launch\":false" + extra + "}");
    }
    // Payloads are kept as JSON text, so a file name appears here with its quotes.
    std::vector<std::string> saving_events() {
        std::vector<std::string> seen;
        for (const auto& e : events_seen())
            if (e.name == "export-saving") seen.push_back(e.payload);
        return seen;
    }
};

// `file` is the name the test's dialog answers with, while `suggested` and `label` are what the
// dialog should have been offered. `written` lists the files in the order the answer names them,
// the chosen one first.
struct FormatRow {
    std::string format;
    std::string file;
    std::string suggested;
    std::string label;
    std::vector<std::string> written;
};
// GoogleTest finds this by its name and uses it to show a row in its messages.
void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.format; }

class ExportFormats : public Exports, public ::testing::WithParamInterface<FormatRow> {};

TEST_P(ExportFormats, WriteTheirFilesWhereTheDialogChose) {
    const auto& row = GetParam();
    auto dialog = choose(out / row.file);
    // While export-saving is sent the export is listed as busy, by the file's stem.
    std::vector<std::string> busy;
    // Must be set before the export starts. It looks at the busy list from inside the event, the
    // moment when the export has to be listed; after the answer the list is empty again, as
    // checked at the end.
    on_event = [&](const Event& e) {
        if (e.name != "export-saving") return;
        for (const auto& job : app->busy->running())
            if (job.kind == BusyKind::export_model) busy.push_back(job.name);
    };
    std::string files;
    for (const auto& name : row.written) {
        if (!files.empty()) files += ",";
        files += "\"" + (out / name).string() + "\"";
    }
    EXPECT_EQ(export_as(row.format),
              "ok {\"path\":\"" + (out / row.file).string() + "\",\"files\":[" + files +
                  "],\"warning\":null}");
    ASSERT_EQ(dialog->asked.size(), 1u);
    EXPECT_EQ(dialog->asked[0].title, "Export the displayed model");
    EXPECT_EQ(dialog->asked[0].suggested_name, row.suggested);
    ASSERT_EQ(dialog->asked[0].file_types.size(), 1u);
    EXPECT_EQ(dialog->asked[0].file_types[0].name, row.label);
    // Sent exactly once, with the name of the chosen file and not of its companions.
    EXPECT_EQ(saving_events(), std::vector<std::string>{"\"" + row.file + "\""});
    for (const auto& name : row.written) EXPECT_GT(fs::file_size(out / name), 0u) << name;
    EXPECT_EQ(desktop().last_export(), out / row.file);
    EXPECT_EQ(busy, std::vector<std::string>{fs::path(row.file).stem().string()});
    EXPECT_TRUE(app->busy->running().empty());
}

// Two rows cover more than their format. "gear.3MF" shows that the case of the extension doesn't
// matter and is kept as chosen. "my gear.obj" shows that the material file beside it gets an
// underscore for the space.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportFormats,
    ::testing::Values(
        FormatRow{"3mf", "gear.3mf", "Gear Large.3mf", "3MF for Bambu Studio and OrcaSlicer",
                  {"gear.3mf"}},
        FormatRow{"3mf-standard", "gear.3MF", "Gear Large.3mf", "3MF with standard colors",
                  {"gear.3MF"}},
        FormatRow{"stl", "gear.stl", "Gear Large.stl", "STL", {"gear.stl"}},
        FormatRow{"stl-colors", "gear.zip", "Gear Large STL per color.zip",
                  "Zip of STL files, one per color", {"gear.zip"}},
        FormatRow{"obj", "my gear.obj", "Gear Large.obj", "OBJ with materials",
                  {"my gear.obj", "my_gear.mtl"}},
        FormatRow{"glb", "gear.glb", "Gear Large.glb", "GLB (binary glTF)", {"gear.glb"}}),
    [](const auto& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "3mf-standard" becomes "3mf_standard". The cast is needed because isalnum is undefined
        // for negative char values.
        for (char c : info.param.format) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(Exports, TheStlZipHoldsOneEntryPerObjectAndSlot) {
    choose(out / "parts.zip");
    ASSERT_TRUE(export_as("stl-colors").starts_with("ok "));
    // Kept in a variable because the span given to the reader doesn't own the bytes.
    const std::string bytes = file_text(out / "parts.zip");
    auto zip = tl::formats::ZipReader::open(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < zip->entry_count(); ++i) names.push_back(zip->name(i).value());
    // Default slots: Red 1, Green 2, Blue 3; the paint of Body is not a region of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"Body - 1 Red.stl", "Lid - 2 Green.stl"}));
}

TEST_F(Exports, SlotsReorderThePaletteOfTheFiles) {
    choose(out / "gear.obj");
    // Each entry is a palette position and its place is the slot: Blue first, then Green, then
    // Red. Unused, at 1, may be left out because nothing is printed with it.
    ASSERT_TRUE(export_as("obj", R"(,"slots":[3,2,0])").starts_with("ok "));
    const std::string mtl = file_text(out / "gear.mtl");
    EXPECT_LT(mtl.find("newmtl Blue"), mtl.find("newmtl Green"));
    EXPECT_LT(mtl.find("newmtl Green"), mtl.find("newmtl Red"));
    // Green and Blue only. Red is still the color of Body's other triangles, so leaving it out is
    // refused.
    EXPECT_EQ(export_as("obj", R"(,"slots":[2,3])"),
              "err “Red” is printed with, so it needs a filament slot.");
}

TEST_F(Exports, RefusalsAndCancelsChangeNothing) {
    auto dialog = choose(out / "part.obj");
    // Format names are matched by case, unlike file extensions.
    EXPECT_EQ(export_as("STL"), "err Choose 3MF, STL, OBJ or GLB.");
    // The dialog answered with part.obj. A wrong extension is refused, and so is a missing one
    // below; it is neither replaced nor added.
    EXPECT_EQ(export_as("stl"), "err Use the .stl extension.");
    choose(out / "part");
    EXPECT_EQ(export_as("glb"), "err Use the .glb extension.");
    // Without a `project` the choices are asked for first; with one, the next obstacle is that
    // Bambu Studio isn't found.
    EXPECT_EQ(export_as("bambu"),
              "err Choose a printer, a process and filaments for the Bambu Studio project.");
    EXPECT_EQ(export_as("bambu", R"(,"project":{"printer":"X1","process":"0.2","filaments":[]})"),
              "err Bambu Studio isn't installed; locate it in Settings, or export a 3MF for Bambu "
              "Studio instead.");
    choose(std::nullopt);
    // Closing the dialog is not an error: the answer is null.
    EXPECT_EQ(export_as("glb"), "ok null");
    app->save_dialog = nullptr;  // no window: the same as a closed dialog
    EXPECT_EQ(export_as("glb"), "ok null");
    EXPECT_TRUE(saving_events().empty());
    EXPECT_FALSE(desktop().last_export().has_value());
    EXPECT_EQ(call_text("show_export"), "err Nothing exported yet.");
    // A directory iterator equals the default one when there is nothing to visit, so this says the
    // folder is empty.
    EXPECT_EQ(fs::directory_iterator(out), fs::directory_iterator());
    // A well-formed id that this design has no revision for, so the refusal is about the revision
    // and not about its spelling.
    EXPECT_EQ(call_text("export_model", "{\"id\":\"" + project.id +
                                            "\",\"revision\":\"00000000-0000-4000-8000-000000000000\","
                                            "\"format\":\"glb\",\"launch\":false}"),
              "err The displayed revision changed. Refresh the preview.");
}

TEST_F(Exports, LaunchWithoutBambuStudioWarnsAndShowExportReveals) {
    choose(out / "gear.3mf");
    // A launch that can't happen doesn't undo the export: the answer is still ok, the file is
    // listed, and the problem is given as a warning.
    EXPECT_EQ(call_text("export_model", "{\"id\":\"" + project.id + "\",\"revision\":\"" +
                                            revision + "\",\"format\":\"3mf\",\"launch\":true}"),
              "ok {\"path\":\"" + (out / "gear.3mf").string() + "\",\"files\":[\"" +
                  (out / "gear.3mf").string() +
                  "\"],\"warning\":\"Saved. Bambu Studio wasn't found; locate it in Settings or "
                  "open the file in your slicer.\"}");
    // GLB never launches.
    choose(out / "gear.glb");
    EXPECT_EQ(call_text("export_model", "{\"id\":\"" + project.id + "\",\"revision\":\"" +
                                            revision + "\",\"format\":\"glb\",\"launch\":true}"),
              "ok {\"path\":\"" + (out / "gear.glb").string() + "\",\"files\":[\"" +
                  (out / "gear.glb").string() + "\"],\"warning\":null}");
    EXPECT_EQ(call_text("show_export"), "ok null");
    ASSERT_FALSE(opener->calls().empty());
    // The 3MF was exported first, so revealing the GLB shows that the last export is the one
    // remembered.
    EXPECT_EQ(opener->calls().back(),
              (tl::platform::RecordingOpener::Call{"reveal", (out / "gear.glb").string()}));
}

}  // namespace
}  // namespace quillmere::app::testing
