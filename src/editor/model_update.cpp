/*
 * Records how an edit ended, as a new revision, as two conversation lines or as a noted failure,
 * and answers with the design's view or an error sentence. The draft goes first, then the store
 * lock covers the writing and the release of the ticket, and the thumbnail starts once the lock is
 * free.
 */
#include "editor/model_update.hpp"

#include "projects/history.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "tl-base/text.hpp"

namespace quillmere::editor {

namespace {

using projects::LineInput;

// Reads the ticket's token, so it has to run before the ticket is released. The first signed-out
// sentence also counts inside a longer text; the second must be the whole sentence.
bool written_nowhere(const projects::EditTicket& ticket, std::string_view sentence) {
    return ticket.cancel().is_cancelled() ||
           sentence.find(copilot_signed_out_sentence) != std::string_view::npos ||
           sentence == vintrel_signed_out_sentence;
}

// Writes a failed edit into the conversation when it belongs there; what goes wrong while
// writing is dropped, since the failure itself is what the user is told.
void note_failure(projects::ProjectStore& store, const ModelUpdate& update,
                  const std::string& sentence) {
    if (written_nowhere(update.ticket, sentence)) return;
    // A chat turn keeps its failure record and its cost; other sources get two plain lines and no
    // cost.
    if (update.info.source == records::RevisionSource::Chat) {
        records::Failure failure{};
        failure.reason = records::FailureReason::Other;
        failure.detail = sentence;
        (void)projects::append_exchange(store, update.ticket, update.prompt, update.attachments,
                                        projects::TurnFailure{failure, sentence}, update.cost);
        return;
    }
    std::vector<LineInput> lines{{"user", update.prompt, update.attachments},
                                 {"assistant", "\u26a0 " + sentence, {}}};
    (void)projects::append_messages(store, update.ticket, lines, std::nullopt, std::nullopt);
}

std::expected<records::ProjectView, std::string> view_of(
    const projects::ProjectStore& store, std::expected<projects::Project, std::string> project) {
    if (!project) return std::unexpected(std::move(project.error()));
    return projects::load_project_view(store, std::move(*project));
}

}  // namespace

std::expected<records::ProjectView, std::string> record_model_update(const UpdateSinks& sinks,
                                                                     ModelUpdate update) {
    if (sinks.drop_draft) sinks.drop_draft();
    std::optional<tl::model::ModelDoc> model;
    // Copied now because the build is moved into the commit request, and the thumbnail needs the
    // model afterwards.
    if (auto* build = std::get_if<projects::ModelBuild>(&update.outcome)) model = build->model;

    std::expected<records::ProjectView, std::string> answer =
        std::unexpected(std::string("The edit ended without an outcome."));
    {
        auto store = sinks.store.lock();
        if (auto* build = std::get_if<projects::ModelBuild>(&update.outcome)) {
            std::string reply = update.reply;
            // Trimming only tests for blankness; a reply with text is stored with its outer
            // spaces.
            if (tl::text::trim(reply).empty()) reply = std::string(model_updated_reply);
            projects::CommitRequest request{
                .ticket = update.ticket,
                .build = std::move(*build),
                .info = update.info,
                .lines = {{"user", update.prompt, update.attachments},
                          {"assistant", std::move(reply), {}}},
                .coalescing_key = std::nullopt,
                .cost = update.cost};
            // A failed commit is answered with its own error and does not pass through
            // note_failure.
            answer = view_of(*store, projects::commit_revision(*store, std::move(request)));
        } else if (std::holds_alternative<Unchanged>(update.outcome)) {
            std::vector<LineInput> lines{{"user", update.prompt, update.attachments},
                                         {"assistant", update.reply, {}}};
            answer = view_of(*store, projects::append_messages(*store, update.ticket, lines,
                                                               std::nullopt, update.cost));
        } else {
            const std::string& sentence = std::get<Failed>(update.outcome).sentence;
            note_failure(*store, update, sentence);
            answer = std::unexpected(sentence);
        }
        // Comes last under the lock, since the writes above still need the ticket.
        projects::release_edit(*store, update.ticket);
    }
    // An unchanged edit has no model here, so it starts no thumbnail even when its view names a
    // revision.
    if (answer && answer->revision && model && sinks.start_thumbnail)
        sinks.start_thumbnail(answer->id, *answer->revision, std::move(*model));
    return answer;
}

}  // namespace quillmere::editor
