// Stored designs through --ipc-stdio: a stored recipe.json is read as a recipe from the page is
// (its colours upper-cased, every check, the size bound) when its design opens, and a design
// folder put into the projects folder while the program runs is listed, opens and shows.
#include <gmock/gmock.h>

#include <functional>

#include "child_process.hpp"
#include "host_session.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

// `text` with its first `from` replaced; the test fails when there is none.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " is not in " << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The recipe with a key beside its first outline arc (which arcs pass over), made so long that
// the recipe's compact text has `bytes` bytes.
std::string padded_to(const std::string& text, std::size_t bytes) {
    const auto with = [&](std::size_t pad) {
        return replaced(text, R"({"arc":)", R"({"pad":")" + std::string(pad, 'x') + R"(","arc":)");
    };
    const std::size_t base = tl::json::write(tl::json::parse(with(0)).value()).size();
    return with(bytes - base);
}

// The phone stand sample as stored, changed as an older version, another program or a hand
// might have left it.
struct StoredCase {
    const char* name;
    std::function<std::string(const std::string&)> edit;  // of the stored recipe.json
    std::string refusal;                                 // empty: the design opens
};

const std::vector<StoredCase> stored_cases = {
    {"a palette colour in lower case",
     [](const std::string& t) { return replaced(t, R"("#3A6EA5")", R"("#3a6ea5")"); }, ""},
    {"a dimension outside its range",
     [](const std::string& t) { return replaced(t, R"("value":75)", R"("value":200)"); },
     "Dimension `width` must satisfy min < max and min <= value <= max."},
    {"a feature in a colour the palette lacks",
     [](const std::string& t) { return replaced(t, R"("op":"add")", R"("op":"add","color":"red")"); },
     "Feature `stand` uses color `red`, which isn't in the palette."},
    {"a colour that is not #RRGGBB",
     [](const std::string& t) { return replaced(t, R"("#3A6EA5")", R"("#3A6EA")"); },
     "Color `blue` must be #RRGGBB, not `#3A6EA`."},
    {"exactly as long as a recipe may be",
     [](const std::string& t) { return padded_to(replaced(t, R"("#3A6EA5")", R"("#3a6ea5")"), 400'000); },
     ""},
    {"one byte longer", [](const std::string& t) { return padded_to(t, 400'001); },
     "The recipe exceeds 400 KB."},
};

std::string design_args(const std::string& id) { return R"({"id":)" + json_text(id) + "}"; }

// One design of the sample per case, stored by one run of the program and edited on disk
// before the next run opens them: each opens as the gate reads its recipe, or is refused with
// the gate's sentence, on opening rather than at its next edit.
TEST(StoredDesignsHost, AStoredRecipeIsReadThroughTheGateWhenItsDesignOpens) {
    const fs::path base = fresh_folder("stored-recipes");
    const RemovedAtEnd removed{base};
    const fs::path data = base / "data";
    std::vector<std::string> ids;
    {
        Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
        Session s(child);
        const std::string id = s.ok("create_project", "{}").find("id")->as_string();
        s.ok("local_edit", R"({"id":)" + json_text(id) +
                               R"(,"epoch":0,"dimensions":{},"example":"phone-stand"})");
        for (std::size_t i = 0; i < stored_cases.size(); ++i)
            ids.push_back(s.ok("duplicate_project", design_args(id)).find("id")->as_string());
        child.finish();
        ASSERT_EQ(child.status(), 0) << child.err_text;
    }
    for (std::size_t i = 0; i < stored_cases.size(); ++i) {
        const fs::path folder = data / "projects" / ids[i];
        auto project = records::read_project_json(file_text(folder / "project.json"));
        ASSERT_TRUE(project.has_value()) << project.error();
        const fs::path recipe = folder / "revisions" / project->revisions.back() / "recipe.json";
        write_text(recipe, stored_cases[i].edit(file_text(recipe)));
    }

    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
    Session s(child);
    for (std::size_t i = 0; i < stored_cases.size(); ++i) {
        const StoredCase& c = stored_cases[i];
        SCOPED_TRACE(c.name);
        auto answer = s.ask("open_project", design_args(ids[i]));
        const auto* err = answer.find("err");
        if (!c.refusal.empty()) {
            EXPECT_EQ(err ? err->as_string() : tl::json::write(answer), c.refusal);
            continue;
        }
        const auto* view = answer.find("ok");
        if (!view) {
            ADD_FAILURE() << tl::json::write(answer);
            continue;
        }
        EXPECT_EQ(view->find("recipe")->find("palette")->as_array().at(0).find("color")->as_string(),
                  "#3A6EA5");
        EXPECT_EQ(view->find("palette")->as_array().at(0).find("color")->as_string(), "#3A6EA5");
    }
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// A design restored from a backup (or synced from another computer) into the projects folder
// of a running program: the next list has it, and it opens with its model and outlines.
TEST(StoredDesignsHost, ADesignFolderCopiedInWhileTheProgramRunsIsListedAndShown) {
    const fs::path base = fresh_folder("copied-in");
    const RemovedAtEnd removed{base};
    std::string id;
    {
        Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "backup").string()}});
        Session s(child);
        id = s.ok("create_project", "{}").find("id")->as_string();
        s.ok("local_edit", R"({"id":)" + json_text(id) +
                               R"(,"epoch":0,"dimensions":{},"example":"wall-hook"})");
        child.finish();
        ASSERT_EQ(child.status(), 0) << child.err_text;
    }

    const fs::path data = base / "data";
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
    Session s(child);
    EXPECT_EQ(tl::json::write(s.ok("list_projects", "{}")), "[]");
    fs::copy(base / "backup" / "projects" / id, data / "projects" / id, fs::copy_options::recursive);

    const auto listed = s.ok("list_projects", "{}");
    ASSERT_EQ(listed.as_array().size(), 1u) << tl::json::write(listed);
    EXPECT_EQ(listed.as_array()[0].find("id")->as_string(), id);
    EXPECT_EQ(listed.as_array()[0].find("name")->as_string(), "Wall hook");
    const auto view = s.ok("open_project", design_args(id));
    ASSERT_TRUE(view.find("revision")->is_string()) << tl::json::write(view);
    const auto model = s.model("read_mesh", R"({"id":)" + json_text(id) + R"(,"revision":)" +
                                                json_text(view.find("revision")->as_string()) + "}");
    EXPECT_FALSE(model.regions.empty());
    EXPECT_EQ(tl::json::write(s.ok("list_profiles", design_args(id))), "[]");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

}  // namespace
}  // namespace quillmere::app::testing
