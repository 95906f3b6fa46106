// The print analysis commands: an analysis of a stored revision (from the store when the same
// revision ran with equal settings), its overlay, and the ways to put the model on the bed.

#include <memory>

#include <fmt/format.h>

#include "analysis/orient.hpp"
#include "analysis/reply.hpp"
#include "app/arguments.hpp"
#include "handlers.hpp"
#include "test_seams.hpp"
#include "jobs.hpp"
#include "projects/opening.hpp"
#include "recipe/queries.hpp"
#include "tl-base/record.hpp"

namespace quillmere::app::handlers {

namespace {

using tl::analysis::PrintSettings;

std::expected<PrintSettings, std::string> read_settings(const std::optional<tl::json::Value>& value) {
    return tl::analysis::parse_analysis_settings(value ? &*value : nullptr);
}

// Under the project store's lock for the load only.
std::expected<std::shared_ptr<const tl::model::ModelDoc>, std::string> load_model(
    const App& app, const std::string& id, const std::string& revision) {
    auto model = app.desktop->designs.revision_model(id, revision);
    if (!model) return std::unexpected(model.error());
    return std::make_shared<const tl::model::ModelDoc>(std::move(*model));
}

// The revision's model, the names its features are shown by, and the design's session record,
// which owns its analyses; under the project store's lock for the loads only, so the record is
// made only for a design found there.
struct OpenedRevision {
    std::shared_ptr<const tl::model::ModelDoc> model;
    std::vector<std::string> part_names;
    SessionHandle session;
};
std::expected<OpenedRevision, std::string> open_revision(const App& app, const std::string& id,
                                                         const std::string& revision) {
    SessionHandle session;
    std::vector<std::string> names;
    auto model = app.desktop->designs.with_store([&](projects::ProjectStore& store) {
        auto loaded = projects::load_revision_model(store, id, revision);
        if (!loaded) return loaded;
        session = app.desktop->designs.record(id);
        // Without its recipe a part is left unnamed rather than named by its id.
        if (auto recipe = projects::load_recipe(store, id, revision))
            names = recipe::part_names(*recipe, loaded->features);
        else
            names.assign(loaded->features.size(), std::string());
        return loaded;
    });
    if (!model) return std::unexpected(model.error());
    return OpenedRevision{std::make_shared<const tl::model::ModelDoc>(std::move(*model)),
                          std::move(names), std::move(session)};
}

// The optional print object: an unsigned 16-bit integer, or none when absent or null.
std::expected<std::optional<std::uint16_t>, std::string> read_object(
    const std::optional<tl::json::Value>& value) {
    if (!value || value->is_null()) return std::nullopt;
    const auto described = tl::json::describe(*value, tl::json::NullText::Null);
    if (value->kind() == tl::json::Kind::UInt && value->as_uint() <= 0xFFFF)
        return static_cast<std::uint16_t>(value->as_uint());
    const auto text = value->is_integer() ? tl::json::invalid_value(described, "u16")
                                          : tl::json::invalid_type(described, "u16");
    return std::unexpected(invalid_args("orient_model", "object", text));
}

}  // namespace

boost::asio::awaitable<Answer> analyze_model(AppHandle app, arguments::analyze_model args) {
    auto settings = read_settings(args.settings);
    if (!settings) co_return failure(settings.error());
    auto opened = open_revision(*app, args.id, args.revision);
    if (!opened) co_return failure(opened.error());
    auto& analyses = opened->session->analyses;
    const auto& model = opened->model;
    if (auto hit = analyses.find(args.revision, &*settings))
        co_return json_answer(analysis::analysis_reply(*model, *hit));

    const auto run = analyses.start_run();
    auto job = app->runtime->spawn_blocking(
        [document = model, names = std::move(opened->part_names), settings = *settings,
         token = run.token.get_token(), id = args.id] {
            auto result = tl::analysis::analyze(
                *document, settings, [&token] { return token.stop_requested(); },
                std::span<const std::string>(names));
            seams::after_analysis(id);
            return result;
        });
    auto done = co_await job.result();
    analyses.finish_run(run.sequence);
    if (!done) co_return failure(fmt::format("The analysis stopped unexpectedly ({}).", done.error().text));
    if (!*done) co_return failure(done->error());
    auto analysis = std::make_shared<const tl::analysis::PrintAnalysis>(std::move(**done));
    // A run past its last cancel check still finishes, and the design may have been deleted in
    // the meantime: its record was closed then, and keeps nothing more.
    app->desktop->designs.keep_analysis(*opened->session, args.revision, *settings, analysis);
    co_return json_answer(analysis::analysis_reply(*model, *analysis));
}

Answer read_analysis(const App& app, const arguments::read_analysis& args) {
    const auto session = app.desktop->designs.find_record(args.id);
    auto bytes = analysis::read_analysis_overlay(session ? &session->analyses : nullptr, args.revision);
    if (!bytes) return failure(bytes.error());
    return BytesAnswer{std::move(*bytes)};
}

boost::asio::awaitable<Answer> orient_model(AppHandle app, arguments::orient_model args) {
    auto object = read_object(args.object);
    if (!object) co_return failure(object.error());
    auto settings = read_settings(args.settings);
    if (!settings) co_return failure(settings.error());
    auto model = load_model(*app, args.id, args.revision);
    if (!model) co_return failure(model.error());
    auto job = app->runtime->spawn_blocking(
        [document = *model, object = *object, settings = *settings] {
            return analysis::find_orientations(*document, object, settings);
        });
    auto done = co_await job.result();
    if (!done)
        co_return failure(fmt::format("Finding orientations stopped unexpectedly ({}).", done.error().text));
    if (!*done) co_return failure(done->error());
    co_return json_answer(tl::analysis::to_json_orientations(**done));
}

}  // namespace quillmere::app::handlers
