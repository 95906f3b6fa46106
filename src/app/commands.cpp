#include <cstdio>
#include <exception>
#include <map>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/handlers.hpp"

namespace quillmere::app {

namespace {

namespace h = handlers;
using enum ArgKind;
constexpr Runs in = Runs::inline_;
constexpr Runs task = Runs::task;

ArgSpec opt(std::string_view key, ArgKind kind) {
    return {key, kind, true};
}

std::vector<Command> make_table() {
    // name, runs, gate, raw body, arguments in the order they are read, handler, or the
    // sentence while the feature is missing.
    return {
        // Designs and revisions.
        {"list_projects", in, false, false, {}, h::list_projects},
        {"open_project", task, false, false, {{"id", text}}, nullptr, h::open_project},
        {"create_project", task, false, false, {}, nullptr, h::create_project},
        {"delete_project", task, false, false, {{"id", text}}, nullptr, h::delete_project},
        {"rename_project",
         task,
         false,
         false,
         {{"id", text}, {"name", text}},
         nullptr,
         h::rename_project},
        {"duplicate_project", task, false, false, {{"id", text}}, nullptr, h::duplicate_project},
        {"reveal_project", in, false, false, {{"id", text}}, h::reveal_project},
        {"history",
         task,
         false,
         false,
         {{"id", text}, {"epoch", u64}, {"delta", i32}},
         nullptr,
         h::history},
        {"copy_assets",
         task,
         false,
         false,
         {{"from", text}, {"to", text}, {"ids", texts}},
         nullptr,
         h::copy_assets},
        {"read_thumbnail", task, false, false, {{"id", text}}, nullptr, h::read_thumbnail},
        {"read_mesh", in, false, false, {{"id", text}, {"revision", text}}, h::read_mesh},
        {"read_draft", in, false, false, {{"id", text}, {"turn", text}}, h::read_draft},

        // Editing, previews and photos.
        {"preview_edit",
         task,
         false,
         false,
         {{"id", text},
          {"epoch", u64},
          opt("changes", value),
          opt("recipe", value),
          {"generation", u64}},
         nullptr,
         h::preview_edit},
        {"commit_edit",
         task,
         true,
         false,
         {{"id", text},
          {"epoch", u64},
          opt("changes", value),
          opt("recipe", value),
          {"label", text},
          opt("coalesce", text)},
         nullptr,
         h::commit_edit},
        {"local_edit",
         task,
         true,
         false,
         {{"id", text}, {"epoch", u64}, {"dimensions", object}, opt("example", text)},
         nullptr,
         h::local_edit},
        {"cancel_edit", in, false, false, {{"id", text}}, h::cancel_edit},
        {"read_preview", in, false, false, {{"id", text}, {"generation", u64}}, h::read_preview},
        {"feature_ghost",
         task,
         false,
         false,
         {{"id", text}, {"path", text}},
         nullptr,
         h::feature_ghost},
        {"placements", task, false, false, {{"id", text}}, nullptr, h::placements},
        {"save_photo", task, false, true, {}, nullptr, h::save_photo},
        {"set_photo_thumbnail", task, false, true, {}, nullptr, h::set_photo_thumbnail},
        {"clear_photo_thumbnail",
         task,
         false,
         false,
         {{"id", text}, {"revision", text}},
         nullptr,
         h::clear_photo_thumbnail},

        // Import, export and outlines.
        {"pick_files",
         task,
         false,
         false,
         {{"purpose", text}},
         nullptr,
         nullptr,
         "Choosing files isn't available yet."},
        {"inspect_import",
         task,
         false,
         false,
         {{"path", text}},
         nullptr,
         nullptr,
         "Importing models isn't available yet."},
        {"forget_import", in, false, false, {}, h::forget_import},
        {"import_model",
         task,
         true,
         false,
         {{"id", text}, {"epoch", u64}, {"path", text}, opt("objects", value)},
         nullptr,
         nullptr,
         "Importing models isn't available yet."},
        {"attach_files",
         task,
         false,
         false,
         {{"id", text}, {"paths", texts}},
         nullptr,
         nullptr,
         "Attaching files isn't available yet."},
        {"add_profile",
         task,
         true,
         false,
         {{"id", text},
          {"epoch", u64},
          {"path", text},
          opt("height", number),
          opt("width", number),
          opt("beside", value)},
         nullptr,
         nullptr,
         "Adding outlines isn't available yet."},
        {"list_profiles", in, false, false, {{"id", text}}, h::list_profiles},
        {"export_model",
         task,
         false,
         false,
         {{"id", text},
          {"revision", text},
          {"format", value},
          {"launch", value},
          opt("project", value),
          opt("slots", value)},
         nullptr,
         nullptr,
         "Exporting isn't available yet."},
        {"show_export", in, false, false, {}, h::show_export},

        // Print analysis.
        {"analyze_model",
         task,
         false,
         false,
         {{"id", text}, {"revision", text}, opt("settings", value)},
         nullptr,
         nullptr,
         "Print analysis isn't available yet."},
        {"read_analysis",
         in,
         false,
         false,
         {{"id", text}, {"revision", text}},
         nullptr,
         nullptr,
         "Print analysis isn't available yet."},
        {"orient_model",
         task,
         false,
         false,
         {{"id", text}, {"revision", text}, opt("object", value), opt("settings", value)},
         nullptr,
         nullptr,
         "Print analysis isn't available yet."},
        {"model_facts",
         task,
         false,
         false,
         {{"id", text},
          {"revision", text},
          opt("layerHeight", number),
          opt("firstLayerHeight", number)},
         nullptr,
         nullptr,
         "Model facts aren't available yet."},

        // Bambu Studio.
        {"bambu_install",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "Bambu Studio support isn't available yet."},
        {"bambu_printer",
         task,
         false,
         false,
         {{"name", text}},
         nullptr,
         nullptr,
         "Bambu Studio support isn't available yet."},
        {"bambu_colors",
         task,
         false,
         false,
         {opt("lang", text)},
         nullptr,
         nullptr,
         "Bambu Studio support isn't available yet."},
        {"mix_options",
         task,
         false,
         false,
         {{"colors", texts}, {"spools", array}},
         nullptr,
         nullptr,
         "Bambu Studio support isn't available yet."},
        {"set_ams", task, false, false, {{"ams", value}}, nullptr, h::set_ams},
        {"choose_tool",
         task,
         false,
         false,
         {{"kind", text}},
         nullptr,
         nullptr,
         "Choosing files isn't available yet."},

        // AI assistant and accounts.
        {"chat",
         task,
         true,
         false,
         {{"id", text},
          {"epoch", u64},
          {"prompt", text},
          {"images", array},
          {"models", texts},
          {"selection", array}},
         nullptr,
         nullptr,
         "The AI assistant isn't available yet."},
        {"sign_in",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "GitHub sign-in isn't available yet."},
        {"sign_out",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "GitHub sign-in isn't available yet."},
        {"cancel_sign_in",
         in,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "GitHub sign-in isn't available yet."},
        {"auth_status",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "GitHub sign-in isn't available yet."},
        {"list_models",
         task,
         false,
         false,
         {{"refresh", flag}},
         nullptr,
         nullptr,
         "Copilot models aren't available yet."},
        {"set_model",
         task,
         false,
         false,
         {opt("model", text), opt("effort", text)},
         nullptr,
         nullptr,
         "AI provider settings aren't available yet."},
        {"set_provider",
         task,
         false,
         false,
         {{"provider", value}},
         nullptr,
         nullptr,
         "AI provider settings aren't available yet."},
        {"set_tier",
         task,
         false,
         false,
         {{"tier", text}},
         nullptr,
         nullptr,
         "AI provider settings aren't available yet."},
        {"save_byok",
         task,
         false,
         false,
         {{"connection", value}, opt("apiKey", text), {"activate", flag}},
         nullptr,
         nullptr,
         "AI provider settings aren't available yet."},
        {"test_byok",
         task,
         false,
         false,
         {{"connection", value}, opt("apiKey", text)},
         nullptr,
         nullptr,
         "AI provider settings aren't available yet."},
        {"remove_byok",
         task,
         false,
         false,
         {{"name", text}},
         nullptr,
         nullptr,
         "AI provider settings aren't available yet."},
        {"ai_presets", in, false, false, {}, h::ai_presets},
        {"detect_local_models",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "Local model servers aren't available yet."},
        {"vintrel_status", task, false, false, {}, nullptr, h::vintrel_status},
        {"vintrel_sign_in", task, false, false, {}, nullptr, h::vintrel_sign_in},
        {"vintrel_sign_out", task, false, false, {}, nullptr, h::vintrel_sign_out},
        {"vintrel_cancel_sign_in", in, false, false, {}, h::vintrel_cancel_sign_in},
        {"vintrel_tiers",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "Vintrel accounts aren't available yet."},
        {"open_vintrel",
         task,
         false,
         false,
         {{"page", text}},
         nullptr,
         nullptr,
         "Vintrel accounts aren't available yet."},
        {"open_device_page",
         in,
         false,
         false,
         {{"url", text}},
         nullptr,
         nullptr,
         "Opening web pages isn't available yet."},

        // Application, settings and updates.
        {"get_settings", in, false, false, {}, h::get_settings},
        {"set_appearance", task, false, false, {{"appearance", value}}, nullptr, h::set_appearance},
        {"set_gpu_preference",
         task,
         false,
         false,
         {{"preference", value}},
         nullptr,
         h::set_gpu_preference},
        {"graphics_info", in, false, false, {}, h::graphics_info},
        {"system_info", task, false, false, {}, nullptr, h::system_info},
        {"show_data_folder", in, false, false, {}, h::show_data_folder},
        {"migration_notice", in, false, false, {}, h::migration_notice},
        {"open_link",
         in,
         false,
         false,
         {{"kind", text}},
         nullptr,
         nullptr,
         "Opening web pages isn't available yet."},
        {"open_url",
         in,
         false,
         false,
         {{"url", text}},
         nullptr,
         nullptr,
         "Opening web pages isn't available yet."},
        {"check_for_update",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "Updates aren't available yet."},
        {"pending_update", in, false, false, {}, h::pending_update},
        {"install_update",
         task,
         false,
         false,
         {},
         nullptr,
         nullptr,
         "Updates aren't available yet."},
        {"set_check_for_updates",
         task,
         false,
         false,
         {{"on", flag}},
         nullptr,
         h::set_check_for_updates},
    };
}

const std::vector<Command>& table() {
    static const std::vector<Command> commands = make_table();
    return commands;
}

const std::map<std::string_view, const Command*>& index() {
    static const auto by_name = [] {
        std::map<std::string_view, const Command*> m;
        for (const auto& c : table()) m.emplace(c.name, &c);
        return m;
    }();
    return by_name;
}

// Reads the arguments, then runs the handler or gives the missing feature's sentence.
Answer run_inline(const App& app, const Command& command, const Call& call) {
    try {
        Args args(command.name, call);
        if (auto read = args.check_all(command.args); !read) return failure(read.error());
        if (!command.inline_handler) return failure(std::string(command.unavailable));
        return command.inline_handler(app, args);
    } catch (const std::exception& fault) {
        return failure(internal_fault(fault.what()));
    }
}

boost::asio::awaitable<void> run_task(AppHandle app, const Command* command, Call call,
                                      Reply reply) {
    Answer answer = failure(internal_fault("the command ended without an answer"));
    try {
        Args args(command->name, call);
        if (auto read = args.check_all(command->args); !read) {
            answer = failure(read.error());
        } else if (!command->task_handler) {
            answer = failure(std::string(command->unavailable));
        } else {
            auto work = command->task_handler(app, std::move(call));
            answer = co_await std::move(work);
        }
    } catch (const std::exception& fault) {
        answer = failure(internal_fault(fault.what()));
    }
    reply(std::move(answer));
}

}  // namespace

std::string internal_fault(std::string_view what) {
    return fmt::format("Quillmere hit an internal fault: {}", what);
}

std::span<const Command> command_table() {
    return table();
}

const Command* find_command(std::string_view name) {
    auto it = index().find(name);
    return it == index().end() ? nullptr : it->second;
}

bool dispatch(const AppHandle& app, Call call, Reply reply) {
    const Command* command = find_command(call.name);
    if (!command) return false;
    if (command->runs == Runs::inline_) {
        reply(run_inline(*app, *command, call));
        return true;
    }
    auto task = run_task(app, command, std::move(call), std::move(reply));
    app->runtime->spawn(std::move(task));
    return true;
}

}  // namespace quillmere::app
