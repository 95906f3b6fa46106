// How a local edit, an import or an assistant turn ends: its outcome written into the design's
// history and conversation, the edit slot given back, and the design's view answered.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "projects/store.hpp"
#include "records/page_sentences.hpp"
#include "records/replies.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::editor {

// The failures written nowhere: the user is not signed in, so nothing was really tried. An
// outcome here carries only its sentence, so these are known by it.
inline constexpr std::string_view copilot_signed_out_sentence = records::sentences::copilot_signed_out;
inline constexpr std::string_view vintrel_signed_out_sentence = records::sentences::vintrel_signed_out;
inline constexpr std::string_view model_updated_reply = "Model updated.";

// The edit changed nothing that needs a revision (a reply only).
struct Unchanged {};
// The edit's one failure sentence.
struct Failed {
    std::string sentence;
};
using UpdateOutcome = std::variant<projects::ModelBuild, Unchanged, Failed>;

struct ModelUpdate {
    projects::EditTicket& ticket;  // from the edit gate; emptied here on every path
    UpdateOutcome outcome;
    std::string reply;
    projects::RevisionInfo info;
    std::string prompt;
    std::vector<std::string> attachments;
    std::optional<projects::TurnCost> cost;
};

// What the recording reaches besides the store.
struct UpdateSinks {
    tl::runtime::Mutex<projects::ProjectStore>& store;
    // Drops the design's draft of an AI turn (its own lock; called first, never with the store's).
    std::function<void()> drop_draft;
    // Starts the thumbnail of a new current revision without waiting for it; called with the
    // store lock released.
    std::function<void(std::string project_id, std::string revision_id, tl::model::ModelDoc)>
        start_thumbnail;
};

// Built: committed with the user line and the reply ("Model updated." when the reply is blank)
// as a new revision. Unchanged: the two lines appended. Failed: the sentence is the answer and
// is written as the user line and "⚠ {sentence}" (for the chat with its failure record) unless
// the edit was cancelled or the sentence is a signed-out one; a failure to write it is ignored.
// Everything from the recording to the emptied slot happens under one hold of the store lock.
std::expected<records::ProjectView, std::string> record_model_update(const UpdateSinks& sinks,
                                                                     ModelUpdate update);

}  // namespace quillmere::editor
