// quillmere-agent-tool: the design agent's tools run from outside, one turn of calls on a design
// in a data folder, for tests and for looking at what the agent gets back.
//
//   quillmere-agent-tool [--no-vision] [--pictures PREFIX] DATA_DIR DESIGN_ID TOOL [ARGS] ...
//       runs each TOOL (get_model, build_model, render_view) with its JSON ARGS (default {})
//       in one turn, in order, and prints each reply envelope as one JSON line; the picture of
//       a reply is written to PREFIX-{call}-{n}.png and its `data` printed as that file's name.
//   quillmere-agent-tool --make-design DATA_DIR RECIPE.json
//       builds the recipe and stores it as a new design of one revision; prints its id.
//
// Exit 0 when every call answered (failed tool calls included); 1 with a sentence on standard
// error otherwise.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/agent/tool_runner.hpp"
#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/opening.hpp"
#include "recipe/validate.hpp"
#include "tl-base/base64.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;

// Returns the exit status, so a caller can report and leave in one statement.
int fail(const std::string& sentence) {
    std::cerr << sentence << "\n";
    return 1;
}

// The error_code overload keeps create_directories from throwing. Its outcome is not looked at;
// the result is that of the write alone.
std::expected<void, std::string> save(const fs::path& path, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    return projects::save_file_atomically(path, bytes);
}

// Reads, parses, builds and encodes before the first file is written, so a recipe that fails at
// any of these steps leaves nothing in the data folder.
int make_design(const fs::path& data, const fs::path& recipe_path) {
    auto text = projects::read_file_limited(recipe_path, projects::json_file_cap);
    if (!text) return fail(text.error());
    auto document = tl::json::parse(*text);
    if (!document) return fail(document.error().with_position());
    auto recipe = recipe::parse_recipe(*document);
    if (!recipe) return fail(recipe.error());

    tl::runtime::Runtime runtime;
    const std::string id = projects::new_identifier();
    const std::string revision = projects::new_identifier();
    // Uses the same "projects" folder under DATA_DIR that main opens as the store, so the printed
    // id can serve as DESIGN_ID in a later run.
    const fs::path folder = fs::absolute(data) / "projects" / id;
    geometry::BuildInput input{*recipe,
                               geometry::AssetSource(folder / "assets",
                                                     std::make_shared<geometry::AssetCache>()),
                               tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget),
                               [] { return false; }};
    auto built = runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
    if (!built) return fail(built.error());
    auto bytes = built->model.encode();
    if (!bytes) return fail(bytes.error());

    records::Project project{};
    project.id = id;
    project.sessionId = projects::new_identifier();
    project.name = recipe->title;
    project.revisions = {revision};
    project.cursor = 1;
    const fs::path revision_folder = folder / "revisions" / revision;
    // Files are written in this order and the first failure stops the loop, leaving the earlier
    // ones in place. project.json comes last, so it is written only once the revision it names is
    // complete.
    for (auto [path, content] :
         {std::pair{revision_folder / "recipe.json", tl::json::write(recipe->serialize())},
          std::pair{revision_folder / "model.bin",
                    std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size())},
          std::pair{revision_folder / "build.json", records::serialize_report(built->report)},
          std::pair{folder / "project.json", records::write_project_json(project)}}) {
        if (auto saved = save(path, content); !saved) return fail(saved.error());
    }
    std::cout << id << "\n";
    return 0;
}

// Besides finding the tool to run, main uses this to tell whether the word after a tool is its
// JSON arguments or the next tool.
std::optional<agent::ToolKind> tool_kind(std::string_view name) {
    for (auto kind : {agent::ToolKind::get_model, agent::ToolKind::build_model,
                      agent::ToolKind::render_view})
        if (agent::tool_name(kind) == name) return kind;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Recognised only as the first of exactly three arguments; with any other count it reaches the
    // option loop and is reported as unknown.
    if (args.size() == 3 && args[0] == "--make-design") return make_design(args[1], args[2]);

    bool vision = true;
    std::string prefix = "agent-picture";
    // Options are taken off the front, so they count only before DATA_DIR. A final "--pictures"
    // without a prefix is also reported as unknown.
    while (!args.empty() && args[0].starts_with("--")) {
        if (args[0] == "--no-vision") {
            vision = false;
            args.erase(args.begin());
        } else if (args[0] == "--pictures" && args.size() > 1) {
            prefix = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            return fail("unknown option " + args[0]);
        }
    }
    if (args.size() < 3)
        return fail("usage: quillmere-agent-tool [--no-vision] [--pictures PREFIX] DATA_DIR DESIGN_ID TOOL [ARGS] ...");

    auto store = projects::ProjectStore::open(fs::absolute(args[0]) / "projects");
    if (!store) return fail(store.error());
    // A reference into args, which must not be changed from here on.
    const std::string& id = args[1];
    auto project = projects::load_history(*store, id);
    if (!project) return fail(project.error());
    auto saved = projects::current_recipe(*store, *project);
    if (!saved) return fail(saved.error());
    auto folder = projects::assets_dir(*store, id);
    if (!folder) return fail(folder.error());

    // Declared before the context that keeps a pointer to it, so it is destroyed after this
    // function's hold on the context is gone.
    tl::runtime::Runtime runtime;
    auto context = std::make_shared<agent::ToolContext>();
    context->runtime = &runtime;
    context->engine_cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
    context->asset_source = geometry::AssetSource(*folder, std::make_shared<geometry::AssetCache>());
    context->imported_models = projects::collect_assets(*store, id);
    for (const auto& profile : projects::list_profile_assets(*store, id))
        context->imported_profiles.push_back(records::profile_description(profile));
    context->saved_recipe = *saved;
    context->saved_model = projects::current_model(*store, *project);
    // The draft starts equal to the saved design. One context serves all the calls, so what a tool
    // changes in this state is there for the next call.
    context->state.draft_recipe = *saved;
    context->state.draft_model = context->saved_model;
    context->vision = vision;
    // Progress goes to standard error, which keeps standard output to one JSON line per reply.
    context->progress = [](std::string_view kind, std::string_view text) {
        std::cerr << "progress " << kind << ": " << text << "\n";
    };

    std::size_t call = 0;
    // The body moves i by one or two arguments while call counts tools. With "get_model
    // render_view {}" after the id, the first call takes argument 2 and the second takes 3 and 4.
    for (std::size_t i = 2; i < args.size(); ++call) {
        auto kind = tool_kind(args[i++]);
        if (!kind) return fail("unknown tool " + args[i - 1]);
        std::string arguments = "{}";
        // Whatever follows a tool and is not a tool name is taken as its arguments, so a mistyped
        // second tool name is reported as a JSON error, not as an unknown tool.
        if (i < args.size() && !tool_kind(args[i])) arguments = args[i++];
        auto value = tl::json::parse(arguments);
        if (!value) return fail(value.error().with_position());
        auto envelope = runtime.block_on(agent::run_agent_tool(context, *kind, std::move(*value)));
        // Members are visited by reference, so the replacement of picture data below changes the
        // envelope that is printed.
        for (auto& member : envelope.as_object()) {
            if (member.key != "binaryResultsForLlm") continue;
            std::size_t n = 0;
            for (auto& picture : member.value.as_array()) {
                for (auto& field : picture.as_object()) {
                    if (field.key != "data") continue;
                    auto png = tl::base64_decode(field.value.as_string());
                    if (!png) return fail("a picture is not base64");
                    // Both numbers start at 1: with the default prefix, the first picture of the
                    // second call is agent-picture-2-1.png.
                    const std::string file = fmt::format("{}-{}-{}.png", prefix, call + 1, ++n);
                    auto written = projects::save_file_atomically(
                        fs::absolute(file),
                        std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
                    if (!written) return fail(written.error());
                    // Replaced only after the file is written, so a printed name refers to a saved
                    // picture. The name is printed as built from the prefix, not as the absolute
                    // path used for writing.
                    field.value = file;
                }
            }
        }
        // Each reply is printed before the next call starts, so replies already given stay on
        // standard output when a later argument fails.
        std::cout << tl::json::write(envelope) << "\n";
    }
    return 0;
}
