/*
 * Keeps, per design, the preview that is running and the last one that finished, so that a caller
 * can take over a finished build instead of making it again. A job starts with begin_preview,
 * which hands out a ticket and a cancel token, and reports back through finish_preview, which
 * accepts only the ticket the slot still holds. The stored result can then be read as bytes or
 * moved out once by the take functions. PreviewSlot does its work under its own lock, while
 * EditorTable finds the slot by project id; of its preview calls, only begin_preview creates a
 * missing one.
 */
#include "editor/table.hpp"


namespace quillmere::editor {

namespace {

// Lexicographic on (epoch, generation).
bool is_newer(std::uint64_t epoch, std::uint64_t generation, std::uint64_t than_epoch,
              std::uint64_t than_generation) {
    // Strict, so a pair is not newer than itself: against (3, 7), both (3, 8) and (4, 1) pass,
    // while (3, 7) and (2, 9) do not.
    return epoch > than_epoch || (epoch == than_epoch && generation > than_generation);
}

// One counter for every slot of the run, so that a job's report never matches a later slot
// made for the same design (a table's slot dropped and made again while the job ran).
std::atomic<std::uint64_t> next_ticket{0};

}  // namespace

// ---- one design's slot -------------------------------------------------------------------

std::expected<PreviewJob, std::string> PreviewSlot::begin_preview(std::uint64_t epoch,
                                                                  std::uint64_t generation) {
    // Held to the end, so that checking, cancelling and replacing the old entry are one step to
    // other threads.
    auto entry = entry_.lock();
    std::optional<Finished> carried;
    if (*entry) {
        Entry& old = **entry;
        // Refused before anything is touched, so a request that arrives late neither cancels the
        // newer job nor loses its result.
        if (!is_newer(epoch, generation, old.epoch, old.generation))
            return std::unexpected(std::string(superseded_sentence));
        if (old.cancel) old.cancel->cancel();
        // A finished preview survives the next begin only within its epoch: with one from epoch 3
        // held, beginning (3, 8) keeps it available, while beginning (4, 1) drops it with the old
        // entry.
        if (old.finished && old.finished->epoch == epoch) carried = std::move(old.finished);
    }
    // Relaxed is enough because the ticket only has to be unique; the entry itself is guarded by
    // the lock.
    const std::uint64_t ticket = next_ticket.fetch_add(1, std::memory_order_relaxed);
    // The slot's own token must be made with another() before this one is moved into the job.
    CancelToken token;
    *entry = Entry{.finished = std::move(carried),
                   .epoch = epoch,
                   .generation = generation,
                   .ticket = ticket,
                   .cancel = token.another()};
    return PreviewJob{ticket, std::move(token)};
}

// Ends the job that holds the ticket. A cancelled or failed job leaves `finished` as it was, so a
// preview carried over from the same epoch stays available.
std::expected<records::PreviewResult, std::string> PreviewSlot::finish_preview(
    std::uint64_t ticket, PreviewOutcome outcome) {
    auto held = entry_.lock();
    // No cancel token means no running job, so a second report with the same ticket is refused
    // too.
    if (!*held || !(*held)->cancel || (*held)->ticket != ticket)
        return std::unexpected(std::string(superseded_sentence));
    Entry& entry = **held;
    const bool cancelled = entry.cancel->is_cancelled();
    // Dropped before the outcome is looked at, so the slot stops counting as running on failure as
    // well; the cancelled flag had to be read first.
    entry.cancel.reset();
    // A cancel wins over the outcome: even a build that succeeded is discarded.
    if (cancelled) return std::unexpected(std::string(preview_cancelled_sentence));
    if (!outcome) return std::unexpected(std::move(outcome.error()));

    // Filled first, because the build it reads from is moved into the slot next.
    records::PreviewResult answer{.generation = entry.generation,
                                  .recipe = outcome->build.recipe.serialize(),
                                  .report = outcome->build.report};
    entry.finished = Finished{.build = std::move(outcome->build),
                              .bytes = std::move(outcome->bytes),
                              .recipe_hash = outcome->recipe_hash,
                              .kernel_input = std::move(outcome->kernel_input),
                              .generation = entry.generation,
                              .epoch = entry.epoch};
    return answer;
}

// The finished preview may be older than the entry around it: with 7 finished and 8 running, 7
// still gives its bytes, 6 is superseded, and 8 counts as gone until it finishes.
std::expected<SharedBytes, std::string> PreviewSlot::read_preview_result(
    std::uint64_t generation) {
    auto held = entry_.lock();
    if (*held) {
        const Entry& entry = **held;
        if (entry.finished && entry.finished->generation == generation)
            return entry.finished->bytes;
        if (entry.generation > generation)
            return std::unexpected(std::string(superseded_sentence));
    }
    return std::unexpected(std::string(preview_gone_sentence));
}

// Moves the build out, so it can be taken only once, and drops the bytes with it. The entry keeps
// its epoch and generation, so older begins are still refused.
std::optional<ModelBuild> PreviewSlot::take_preview_of(std::uint64_t epoch,
                                                       const recipe::Recipe& recipe,
                                                       std::uint64_t hash) {
    std::optional<ModelBuild> taken;
    auto held = entry_.lock();
    if (!*held || !(*held)->finished) return taken;
    Entry& entry = **held;
    if (entry.finished->epoch != epoch || entry.finished->recipe_hash != hash) return taken;
    // The hash only rules recipes out cheaply; different recipes can share one, so the full
    // comparison decides.
    if (!(entry.finished->build.recipe == recipe)) return taken;
    taken = std::move(entry.finished->build);
    entry.finished.reset();
    return taken;
}

// Looser than take_preview_of: the recipes may differ as long as the title and the kernel input
// agree.
std::optional<ModelBuild> PreviewSlot::take_matching_preview(std::uint64_t epoch,
                                                             const recipe::CheckedRecipe& recipe) {
    std::optional<ModelBuild> taken;
    if (recipe.kernel_input.is_null()) return taken;
    {
        auto held = entry_.lock();
        if (!*held || !(*held)->finished) return taken;
        Entry& entry = **held;
        if (entry.finished->epoch != epoch) return taken;
        if (entry.finished->build.recipe.title != recipe.recipe.title) return taken;
        if (!entry.finished->kernel_input || !(*entry.finished->kernel_input == recipe.kernel_input))
            return taken;
        taken = std::move(entry.finished->build);
        entry.finished.reset();
    }
    // The preview's recipe may differ from the caller's where neither title nor kernel input shows
    // it, so the caller's replaces it. `taken` is local by now and needs no lock.
    taken->recipe = recipe.recipe;
    return taken;
}

// Only asks the job to stop: the token stays in the entry, so is_running remains true until the
// job reports through finish_preview or the slot is cleared.
void PreviewSlot::cancel_preview() {
    auto held = entry_.lock();
    if (*held && (*held)->cancel) (*held)->cancel->cancel();
}

void PreviewSlot::clear() {
    std::optional<Entry> dropped;  // freed after the lock
    auto held = entry_.lock();
    if (*held && (*held)->cancel) (*held)->cancel->cancel();
    dropped = std::move(*held);
    // A moved-from optional still holds a value, so this reset is what empties the slot.
    held->reset();
}

bool PreviewSlot::is_running() {
    auto held = entry_.lock();
    return *held && (*held)->cancel.has_value();
}

// ---- slots by design ---------------------------------------------------------------------

std::shared_ptr<PreviewSlot> EditorTable::slot(std::string_view project_id) {
    return slots_.of(project_id, [] { return std::make_shared<PreviewSlot>(); });
}

std::expected<PreviewJob, std::string> EditorTable::begin_preview(std::string_view project_id,
                                                                  std::uint64_t epoch,
                                                                  std::uint64_t generation) {
    return slot(project_id)->begin_preview(epoch, generation);
}

std::expected<records::PreviewResult, std::string> EditorTable::finish_preview(
    std::string_view project_id, std::uint64_t ticket, PreviewOutcome outcome) {
    // Looks up without creating, so a job whose design was forgotten meanwhile has its outcome
    // refused instead of reviving the slot.
    auto found = slots_.find(project_id);
    if (!found) return std::unexpected(std::string(superseded_sentence));
    return found->finish_preview(ticket, std::move(outcome));
}

std::expected<SharedBytes, std::string> EditorTable::read_preview_result(
    std::string_view project_id, std::uint64_t generation) {
    auto found = slots_.find(project_id);
    if (!found) return std::unexpected(std::string(preview_gone_sentence));
    return found->read_preview_result(generation);
}

std::optional<ModelBuild> EditorTable::take_preview_of(std::string_view project_id,
                                                       std::uint64_t epoch,
                                                       const recipe::Recipe& recipe,
                                                       std::uint64_t hash) {
    auto found = slots_.find(project_id);
    if (!found) return std::nullopt;
    return found->take_preview_of(epoch, recipe, hash);
}

std::optional<ModelBuild> EditorTable::take_matching_preview(std::string_view project_id,
                                                             std::uint64_t epoch,
                                                             const recipe::CheckedRecipe& recipe) {
    auto found = slots_.find(project_id);
    if (!found) return std::nullopt;
    return found->take_matching_preview(epoch, recipe);
}

std::optional<ModelBuild> EditorTable::take_matching_preview(std::string_view project_id,
                                                             std::uint64_t epoch,
                                                             const recipe::Recipe& recipe) {
    // Compiled before the slot's lock is taken, so the work does not hold up other calls on the
    // same design.
    return take_matching_preview(project_id, epoch, recipe::compiled_recipe(recipe));
}

void EditorTable::cancel_preview(std::string_view project_id) {
    if (auto found = slots_.find(project_id)) found->cancel_preview();
}

void EditorTable::forget_project_edits(std::string_view project_id) {
    // Out of the table first, so a later begin_preview gets a fresh slot; clearing then cancels
    // the job and empties the old slot for callers that still hold it.
    if (auto gone = slots_.take(project_id)) gone->clear();
}

void EditorTable::clear_previews() {
    for (auto& slot : slots_.take_all()) slot->clear();
}

bool EditorTable::is_running(std::string_view project_id) {
    auto found = slots_.find(project_id);
    return found && found->is_running();
}

}  // namespace quillmere::editor
