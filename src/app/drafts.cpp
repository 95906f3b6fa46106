/*
 * Keeps at most one model draft per design, tagged with the turn it came from, in a locked slot of
 * the design's session record. A turn replaces the draft through keep, readers fetch it by turn
 * id, and closing, dropping or discarding empties the slot. The session's draft lock orders these
 * calls and also covers the turn's closed flag.
 */
#include "app/drafts.hpp"

#include <optional>
#include <utility>

namespace quillmere::app {

bool Drafts::keep(std::string_view project_id, std::string_view turn_id,
                  std::shared_ptr<const std::string> encoded, const TurnDraftSlot* turn) {
    auto session = turn && turn->session ? turn->session : designs_.record(project_id);
    std::optional<Draft> dropped;  // freed after the lock
    auto draft = session->draft.lock();
    // Tested under the same lock in which close_turn sets it, so a late keep cannot put a draft
    // back after its turn closed.
    if (turn && turn->closed) return false;
    dropped = std::exchange(*draft, Draft{std::string(turn_id), std::move(encoded)});
    return true;
}

void Drafts::close_turn(std::string_view project_id, std::string_view turn_id,
                        TurnDraftSlot& turn) {
    auto session = turn.session ? turn.session : designs_.record(project_id);
    std::optional<Draft> dropped;
    auto draft = session->draft.lock();
    turn.closed = true;
    // Another turn's draft stays: with turn B's draft in the slot, closing turn A only marks A
    // closed.
    if (*draft && (*draft)->turn_id == turn_id) dropped = std::exchange(*draft, std::nullopt);
}

std::expected<std::shared_ptr<const std::string>, std::string> Drafts::read(
    std::string_view project_id, std::string_view turn_id) {
    if (auto session = designs_.find_record(project_id)) {
        auto draft = session->draft.lock();
        // Hands out shared ownership, so the text outlives a later replacement of the draft.
        if (*draft && (*draft)->turn_id == turn_id) return (*draft)->model;
    }
    return std::unexpected(std::string("That draft is no longer current."));
}

void Drafts::drop(std::string_view project_id, std::string_view turn_id) {
    auto session = designs_.find_record(project_id);
    if (!session) return;
    std::optional<Draft> dropped;
    auto draft = session->draft.lock();
    if (*draft && (*draft)->turn_id == turn_id) dropped = std::exchange(*draft, std::nullopt);
}

void Drafts::discard(std::string_view project_id) {
    auto session = designs_.find_record(project_id);
    if (!session) return;
    std::optional<Draft> dropped;  // freed after the lock
    auto draft = session->draft.lock();
    dropped = std::exchange(*draft, std::nullopt);
}

}  // namespace quillmere::app
