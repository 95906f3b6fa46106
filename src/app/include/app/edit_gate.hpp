// `EditGate`: the one edit the program runs at a time. It lets an edit in (the design's
// history and recipe read, the store's edit slot taken), tells whether one runs, and cancels a
// design's edit; the edit gives the slot back through its ticket.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/open_designs.hpp"
#include "app/sessions.hpp"
#include "projects/store.hpp"
#include "recipe/records.hpp"
#include "records/project_files.hpp"

namespace quillmere::app {

// What the edit gate hands the command that opened an edit.
struct EditContext {
    records::Project project;
    recipe::Recipe recipe;
    projects::EditTicket ticket;
    SessionHandle session;  // the design's record
};

class EditGate {
  public:
    explicit EditGate(OpenDesigns& designs) : designs_(designs), cell_(designs.edit_slot()) {}
    EditGate(const EditGate&) = delete;
    EditGate& operator=(const EditGate&) = delete;

    // Under the store lock: the design's history, its current recipe, then the store's edit
    // slot (refusals in that order: an edit of this design, of another design, the history,
    // a stale epoch); on success the design's previews are cancelled and the context carries
    // the design's session record. A refusal leaves nothing registered and the previews alone.
    std::expected<EditContext, std::string> begin(std::string_view id, std::uint64_t epoch);
    // Whether an edit runs now, looked at under the store lock, so that an edit the gate is
    // letting in is seen.
    bool running() const;
    // Cancels the design's edit when one runs; needs only the slot's own lock.
    void cancel(std::string_view id);

  private:
    OpenDesigns& designs_;
    std::shared_ptr<projects::EditSlotCell> cell_;
};

}  // namespace quillmere::app
