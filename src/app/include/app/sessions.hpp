// The session record of each design the shell holds state for: what a design has in memory
// between commands, made when the design is opened (or first edited) and dropped in one place,
// `DesignSessions::drop`, when the design is deleted. The table is `OpenDesigns`' own.
//
// What a record holds: the design's previews (the latest preview job and the last finished
// preview), its ghost runs, its AI turn's newest draft, and its print analyses (the running one
// and the finished ones of recent revisions; at most 12 over all records, `OpenDesigns::keep_analysis`).
// What the shell keeps about a design elsewhere, and why there: its project.json and current
// recipe stay with the project store (`projects/kept.hpp`), whose writers keep them current
// under the store lock that every write of the folder already holds. `OpenDesigns::forget`
// drops both together.
//
// Records are made and dropped only with the project store's lock held (`DesignSessions::of`
// after the design was found in the store, `drop` by the delete once the folder is gone), so no
// record outlives its design: a command still holding a dropped record finishes into it and
// lets it go.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/store.hpp"
#include "editor/ghost.hpp"
#include "editor/table.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::app {

// The newest draft model of a running AI turn.
struct Draft {
    std::string turn_id;
    std::shared_ptr<const std::string> model;  // the encoded model document
};

struct DesignSession {
    DesignSession(std::string design, tl::runtime::LockRank previews_rank,
                  tl::runtime::LockRank draft_rank)
        : id(std::move(design)), previews(std::make_shared<editor::PreviewSlot>(previews_rank)),
          draft(draft_rank) {}

    const std::string id;
    // Shared with the preview job that runs, which reports into it.
    std::shared_ptr<editor::PreviewSlot> previews;
    editor::GhostRun ghost;
    tl::runtime::Mutex<std::optional<Draft>> draft;
    analysis::DesignAnalyses analyses;

    // Cancels what runs and empties the record (the design is gone).
    void close();
};
using SessionHandle = std::shared_ptr<DesignSession>;

class DesignSessions {
  public:
    // `rank` is the table's place in the lock order, `previews` and `drafts` its records'.
    DesignSessions(tl::runtime::LockRank rank, tl::runtime::LockRank previews,
                   tl::runtime::LockRank drafts)
        : records_(rank), previews_rank_(previews), drafts_rank_(drafts) {}

    // The design's record, made when missing. Call it with the project store's lock held, once
    // the design was found there.
    SessionHandle of(std::string_view id);
    // The design's record when it has one.
    SessionHandle find(std::string_view id);
    // Every record, as a snapshot taken under the table's lock.
    std::vector<SessionHandle> all();
    // The one drop point: removes the design's record and closes it. Called with the project
    // store's lock held, once the design's folder is gone.
    void drop(std::string_view id);

  private:
    editor::ByDesign<DesignSession> records_;
    tl::runtime::LockRank previews_rank_;
    tl::runtime::LockRank drafts_rank_;
};

}  // namespace quillmere::app
