// `Drafts`: the AI turns' newest draft models, one for each design at most, kept in the design's
// session record under that record's draft lock. The one writer of those drafts: a turn keeps
// a draft while it runs, its end closes the turn's slot and drops what it left, the page drops
// a draft it took over.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/open_designs.hpp"
#include "app/sessions.hpp"

namespace quillmere::app {

// One AI turn's right to store drafts, shared by its draft callback and its end: the design's
// record the turn began with (its drafts go there even if the design is deleted meanwhile), and
// whether the turn has ended, read and written only under that record's draft lock.
struct TurnDraftSlot {
    SessionHandle session;  // none: the design's record as found by id
    bool closed = false;
};

class Drafts {
  public:
    explicit Drafts(OpenDesigns& designs) : designs_(designs) {}
    Drafts(const Drafts&) = delete;
    Drafts& operator=(const Drafts&) = delete;

    // Keeps `encoded` as the design's draft of `turn_id`, replacing any draft of the design;
    // with the turn's slot, only while the slot is open (looked at under the drafts lock), so
    // a build that ends after its turn closed leaves nothing behind. Answers whether it kept it.
    bool keep(std::string_view project_id, std::string_view turn_id,
              std::shared_ptr<const std::string> encoded, const TurnDraftSlot* slot = nullptr);
    // Under the drafts lock: closes the turn's slot and drops the design's draft when it
    // still belongs to `turn_id`.
    void close_turn(std::string_view project_id, std::string_view turn_id, TurnDraftSlot& slot);
    // The draft's bytes when the design's draft belongs to `turn_id`; else "That draft is no
    // longer current.".
    std::expected<std::shared_ptr<const std::string>, std::string> read(
        std::string_view project_id, std::string_view turn_id);
    // Drops the design's draft when it still belongs to `turn_id`.
    void drop(std::string_view project_id, std::string_view turn_id);
    // Drops the design's draft whichever turn it belongs to: a model update replaces it.
    void discard(std::string_view project_id);

  private:
    OpenDesigns& designs_;
};

}  // namespace quillmere::app
