// The chat command: one message of the page becomes one agent turn. The checks come first and
// touch nothing; then what the agent needs is gathered under the store lock, the design's edit
// is registered, the turn runs with no lock held, and its outcome becomes a revision, a stored
// reply or a stored failure line. The turn's draft never outlives the command.
#include <fmt/core.h>

#include "ai/agent/agent_message.hpp"
#include "ai/agent/prompt_notes.hpp"
#include "ai/provider_settings.hpp"
#include "ai/turn_flow.hpp"
#include "base64.hpp"
#include "edit_builds.hpp"
#include "handlers.hpp"
#include "turns.hpp"
#include "platform/random.hpp"
#include "profiles/profiles.hpp"
#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "projects/history.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "tl-base/text.hpp"

namespace quillmere::app::handlers {

namespace json = tl::json;

namespace {

constexpr std::size_t PROMPT_LIMIT = 8'000;
constexpr std::size_t ATTACHMENT_LIMIT = 6;
// This counts decoded bytes, not the base64 text that arrives, which is a third longer: 5,000,000
// bytes take 6,666,668 characters.
constexpr std::size_t PICTURE_BYTES_LIMIT = 5'000'000;
constexpr std::size_t ATTACHMENT_NAME_LIMIT = 80;
// The sentence spells out the number, so it has to change together with `PROMPT_LIMIT`.
constexpr std::string_view prompt_sentence = "Describe what to make or change (up to 8,000 characters).";

// The comparison is exact, so "image/PNG" is refused. The refusal in `checked_prompt` names these
// four formats and must change with them.
bool accepted_type(std::string_view mime) {
    return mime == "image/png" || mime == "image/jpeg" || mime == "image/webp" || mime == "image/gif";
}

// The `images` argument as records; the command layer's sentence for the first bad one.
std::expected<std::vector<agent::ChatImage>, std::string> read_images(const json::Value& images) {
    auto invalid = [](std::string_view why) {
        return std::unexpected(fmt::format("invalid args `images` for command `chat`: {}", why));
    };
    std::vector<agent::ChatImage> out;
    for (const auto& element : images.as_array()) {
        if (!element.is_object()) return invalid("invalid type: expected struct Image");
        agent::ChatImage image;
        // The pairs are checked in this order, so a picture without a name and without data is
        // reported for its name. The pointers lead into `image`, which is made anew for each
        // element and moved away only after this loop.
        for (auto [key, field] : {std::pair{"name", &image.name}, {"mime", &image.mime}, {"data", &image.data}}) {
            const json::Value* v = element.find(key);
            if (!v) return invalid(fmt::format("missing field `{}`", key));
            if (!v->is_string()) return invalid(fmt::format("invalid type for `{}`: expected a string", key));
            *field = v->as_string();
        }
        out.push_back(std::move(image));
    }
    return out;
}

// The prompt the turn runs with, or the sentence the message is refused with: the prompt and
// the attachments are checked before anything is locked.
std::expected<std::string, std::string> checked_prompt(const std::string& trimmed,
                                                       const std::vector<agent::ChatImage>& images,
                                                       const std::vector<std::string>& models) {
    // The condition depends on whether there is text. Without any, the message is refused only if
    // nothing is attached; with text, only its length counts, in Unicode scalars rather than
    // bytes: 8,000 pass and 8,001 do not.
    if (trimmed.empty() ? images.empty() && models.empty() : tl::text::count_scalars(trimmed) > PROMPT_LIMIT)
        return std::unexpected(std::string(prompt_sentence));
    // Pictures and models share one limit: four pictures and two models pass, four and three do
    // not.
    if (images.size() + models.size() > ATTACHMENT_LIMIT)
        return std::unexpected(std::string("Attach at most six pictures and models."));
    for (const auto& image : images) {
        // The decoding serves only to check the picture and its size. The bytes are dropped, and
        // the turn gets the base64 text as it came.
        auto bytes = base64_decode(image.data);
        if (!bytes) return std::unexpected(std::string("A picture could not be read."));
        if (!accepted_type(image.mime) || bytes->size() > PICTURE_BYTES_LIMIT)
            return std::unexpected(fmt::format("{} must be a PNG, JPEG, WebP or GIF under 5 MB.", image.name));
    }
    // A message without text gets a sentence in its place, and models take precedence when both
    // kinds are attached. The last sentence is reached only with pictures, since an empty message
    // was refused above. The result is also what is stored as the user's line and what labels the
    // revision.
    return !trimmed.empty() ? trimmed
           : !models.empty() ? "Use the attached model(s) in this design."
                             : "Use the attached picture(s) as the reference for this model.";
}

// Under the store lock, what the agent reads of the design's attachments and assets; the
// attachments' names follow the pictures' in `attachment_names`.
[[nodiscard]] std::expected<void, std::string> gather_attachments(Desktop& desktop, const std::string& id,
                                                    const std::vector<std::string>& models,
                                                    agent::AgentInput& input, agent::ToolContext& context,
                                                    std::vector<std::string>& attachment_names) {
    // Everything is read in one hold of the lock, so the attachments, the folder and the asset
    // lists belong to the same state of the design. On an error the output arguments may be partly
    // filled, and the caller drops them.
    return desktop.designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<void, std::string> {
        for (const auto& model_id : models) {
            // An id is tried as an outline first and as a model attachment only if that finds
            // nothing, so the failure the user sees is the one from the second attempt.
            if (auto outline = profiles::load_outline_asset(store, id, model_id)) {
                attachment_names.push_back(outline->name);
                input.attached_outlines.push_back(profiles::asset_summary_json(*outline));
                continue;
            }
            auto parts = projects::load_attachment(store, id, model_id);
            if (!parts) return std::unexpected(parts.error());
            // The name is read before the parts are moved away. `front()` requires at least one
            // part in a successful load.
            attachment_names.push_back(parts->front().first.name);
            input.attached_files.push_back(std::move(*parts));
        }
        auto folder = projects::assets_dir(store, id);
        if (!folder) return std::unexpected(folder.error());
        context.asset_source = geometry::AssetSource(std::move(*folder), desktop.asset_cache);
        for (const auto& profile : projects::list_profile_assets(store, id))
            context.imported_profiles.push_back(profiles::asset_summary_json(profile));
        context.imported_models = projects::collect_assets(store, id);
        return {};
        });
}

// Under the store lock, the turn's outcome kept: a new revision with both lines when the model
// changed, the two lines when it replied, or the failure line unless the user stopped the turn
// or must sign in first. Releases the edit; answers the design as it then stands, or the
// failure's sentence.
std::expected<records::ProjectView, std::string> keep_turn(
    const App& app, EditContext& edit, ai::TurnReply& turn,
    std::optional<agent::MessageOutcome>& outcome, const std::string& prompt,
    const std::vector<std::string>& attachment_names, projects::RevisionInfo info,
    const projects::CancelToken& token) {
    Desktop& desktop = *app.desktop;
    const projects::LineInput user_line{"user", prompt, attachment_names};
    // The value has to start as something, so it starts as an empty failure; each of the three
    // branches below replaces it.
    std::expected<records::ProjectView, std::string> view = std::unexpected(std::string());
    std::optional<tl::model::ModelDoc> committed_model;
    desktop.designs.with_store([&](projects::ProjectStore& store) {
        // A change needs both a successful turn and an outcome that carries one. A successful turn
        // without an outcome, or with one that changed nothing, falls to the next branch and is
        // kept as a reply.
        if (turn.result && outcome && outcome->change) {
            auto& change = *outcome->change;
            const std::string& reply = turn.result->reply;
            // The model is copied here because `change` is moved into the commit below, while the
            // thumbnail needs the model after the lock is released.
            committed_model = change.model;
            projects::CommitRequest commit{
                .ticket = edit.ticket,
                .build = as_model_build(std::move(change)),
                .info = std::move(info),
                .lines = {user_line,
                          {"assistant", tl::text::trim(reply).empty() ? std::string("Model updated.") : reply, {}}},
                .coalescing_key = std::nullopt,
                .cost = turn.cost};
            auto committed = projects::commit_revision(store, std::move(commit));
            view = committed ? projects::load_project_view(store, std::move(*committed))
                             : std::unexpected(committed.error());
        } else if (turn.result) {
            // No revision is made here, but the cost of the turn is recorded with the two lines.
            auto appended = projects::append_messages(store, edit.ticket,
                                                      {user_line, {"assistant", turn.result->reply, {}}},
                                                      std::nullopt, turn.cost);
            view = appended ? projects::load_project_view(store, std::move(*appended))
                            : std::unexpected(appended.error());
        } else {
            const ai::TurnFailure& failed = turn.result.error();
            // The result of storing the failure line is dropped on purpose: the user should see
            // why the turn failed, and that message is answered even when nothing is stored.
            if (!token.stopped() && !failed.signed_out)
                (void)projects::append_exchange(store, edit.ticket, prompt, attachment_names,
                                                projects::TurnFailure{failed.failure, failed.message}, turn.cost);
            view = std::unexpected(failed.message);
        }
        // The release comes last and inside the same hold of the lock. The calls above still need
        // the ticket, and no other edit can slip in between storing the outcome and giving up the
        // edit.
        projects::release_edit(store, edit.ticket);
    });
    // Drawing the thumbnail starts outside the lock. `committed_model` is set even if the commit
    // then failed, so the view has to be checked as well.
    if (view && view->revision && committed_model)
        start_thumbnail(app, view->id, *view->revision, std::move(*committed_model));
    return view;
}

}  // namespace

boost::asio::awaitable<Answer> chat(AppHandle app, arguments::chat args) {
    auto images = read_images(args.images);
    if (!images) co_return failure(images.error());
    const std::vector<std::string> selection = args.selection.value_or(std::vector<std::string>{});
    const std::string id = args.id;
    const std::vector<std::string>& models = args.models;
    Desktop& desktop = *app->desktop;

    // `prompt` below refers into `checked`, which therefore has to stay a named local for the
    // whole command.
    const auto checked = checked_prompt(std::string(tl::text::trim(args.prompt)), *images, models);
    if (!checked) co_return failure(checked.error());
    const std::string& prompt = *checked;

    // What the agent reads of the design and its attachments.
    auto input = std::make_shared<agent::AgentInput>();
    auto context = std::make_shared<agent::ToolContext>();
    // The pictures' names go in first, each cut to 80 scalars, and `gather_attachments` adds the
    // models' names after them.
    std::vector<std::string> attachment_names;
    for (const auto& image : *images)
        attachment_names.push_back(projects::first_scalars(image.name, ATTACHMENT_NAME_LIMIT));
    // This comes before the edit is registered, so a failure here can return without anything to
    // release.
    if (auto gathered = gather_attachments(desktop, id, models, *input, *context, attachment_names); !gathered)
        co_return failure(gathered.error());

    // The edit, and the count the updater waits for.
    auto edit = desktop.edit_gate.begin(id, args.epoch);
    // From here on the design's edit is held, and an early return must give it up first, as the
    // room check below does. On the normal path `keep_turn` does it. An exit without the release
    // would leave the design with an edit that never ended.
    if (!edit) co_return failure(edit.error());
    // A turn whose lines the design's file could not keep is refused before it runs.
    if (auto room = projects::check_room_for_turn(edit->project, {"user", prompt, attachment_names}); !room) {
        desktop.designs.with_store(
            [&](projects::ProjectStore& store) { projects::release_edit(store, edit->ticket); });
        co_return failure(room.error());
    }
    // Kept in a named local until the command ends, so the count covers storing the outcome as
    // well as the turn itself.
    const ChatTurnCount counted = app->busy->count_chat_turn();
    // The token belongs to the edit's ticket. The tools, the turn's two callbacks and `keep_turn`
    // all share it, so a stop reaches the running work and also decides whether a failure line is
    // stored.
    const projects::CancelToken token = edit->ticket.cancel();

    // The saved model, the provider, the model list.
    desktop.designs.with_store([&](projects::ProjectStore& store) {
        context->saved_model = projects::current_model(store, edit->project);
    });
    records::AiProvider provider;
    std::optional<std::string> tier;
    {
        // Provider and tier are taken from one copy of the settings, so a change made in between
        // cannot mix old and new.
        const records::Settings settings = desktop.settings_record();
        provider = ai::active_provider(settings);
        tier = settings.tier;
    }
    std::vector<ai::ModelInfo> copilot_models;
    // Only Copilot needs the list. If it cannot be loaded, the list stays empty and the turn still
    // runs.
    if (provider.kind() == records::ProviderKind::Copilot) {
        auto listing = desktop.engine->list_models(false);
        auto listed = co_await std::move(listing);
        if (listed) copilot_models = std::move(*listed);
    }

    // The turn.
    const TurnIdentity identity{id, tl::platform::new_uuid_v4()};
    // The slot is shared: `on_draft` works with it during the turn, and `close_turn` reads it
    // afterwards.
    auto drafts = std::make_shared<TurnDraftSlot>(TurnDraftSlot{.session = edit->session});
    context->runtime = app->runtime;
    context->cancel = token;
    auto cleaned = agent::dedupe_selection(selection);
    context->selection = std::move(cleaned.paths);
    context->saved_recipe = edit->recipe;
    context->engine_cache = desktop.solids;
    context->progress = [app, identity](std::string_view kind, std::string_view text) {
        emit_turn_progress(*app, identity, kind, text);
    };
    context->on_draft = [app, identity, drafts](const geometry::BuiltModel& built, std::uint64_t number) {
        (void)publish_draft(*app, identity, built.model, number, drafts.get());
    };
    // The draft starts out as the saved design, with its recipe and its model, while
    // `saved_recipe` and `saved_model` keep the state from before the turn.
    context->state.draft_recipe = edit->recipe;
    context->state.draft_model = context->saved_model;
    input->pictures = *images;
    input->prompt = prompt;
    input->user_edit_note = agent::user_edit_note(projects::recent_history(edit->project));
    input->selection_more = cleaned.more;
    input->tool_context = context;

    // This slot carries the result out of the agent. `agent_for` hands it to the agent turn and
    // `keep_turn` reads it after the run. It stays empty if no agent turn fills it, which is why
    // `keep_turn` tests it.
    auto outcome = std::make_shared<std::optional<agent::MessageOutcome>>();
    ai::TurnRequest request;
    // A tier saved in the settings overrides the one inside the provider record, for Vintrel only.
    // `provider` is a local copy, so the settings themselves are not changed.
    if (auto* chosen = std::get_if<records::VintrelProvider>(&provider.value); chosen && tier) chosen->tier = *tier;
    request.provider = provider;
    request.engine = desktop.engine.get();
    request.account = desktop.accounts;
    request.credentials = desktop.credentials;
    request.copilot_models = std::move(copilot_models);
    request.emit = [app](std::string_view name, const json::Value& payload) { app->emit(name, json::write(payload)); };
    request.turn.project_id = id;
    request.turn.turn_id = identity.turn_id;
    request.turn.is_cancelled = [token] { return token.is_cancelled(); };
    request.turn.cancel = [token] { token.cancel(); };
    request.progress = [app](const ai::TurnContext& turn, std::string_view kind, std::string_view text) {
        emit_turn_progress(*app, TurnIdentity{turn.project_id, turn.turn_id}, kind, text);
    };
    request.edit.session_id = edit->project.sessionId;
    // The first message of a design has no conversation to continue, so only a design with stored
    // messages asks to resume.
    request.edit.resume = !edit->project.messages.empty();
    request.edit.working_directory = desktop.data_dir() / "agent-work";
    request.edit.pictures = images->size();
    // The agent is made only when the turn calls this with a finished provider setup, so
    // everything it needs is captured as shared pointers.
    request.agent_for = [input, outcome](const ai::ProviderSetup& setup) {
        return agent::make_agent_turn(input, setup, outcome);
    };
    auto running = ai::run_ai_turn(std::move(request));
    auto turn = co_await std::move(running);

    // The label, and no draft left behind.
    auto info = projects::new_revision_info(records::RevisionSource::Chat, prompt);
    // The drafts are closed before the outcome is looked at, so they go whether the turn changed
    // the model, only replied, failed or was stopped.
    desktop.drafts.close_turn(id, identity.turn_id, *drafts);

    auto view = keep_turn(*app, *edit, turn, *outcome, prompt, attachment_names, std::move(info), token);
    if (!view) co_return failure(view.error());
    co_return json_answer(records::reply_body(*view));
}

}  // namespace quillmere::app::handlers
