// The busy-job registry: the work that installing an update must not cut short registers here
// for as long as it runs (imports, attachment preparation, exports, photo saves, and chat turns,
// which are only counted). Numbers are unique for the run. Once an installation has found nothing running it closes the registry:
// from then on `start` refuses, so no job slips in between the last check and the restart.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tl-runtime/sync.hpp"

namespace quillmere::app {

// In the order a job is reported when several run.
enum class BusyKind { import_model, attach_files, export_model, photo_save };

struct BusyJob {
    std::uint64_t number = 0;
    BusyKind kind = BusyKind::photo_save;
    std::string name;  // the file's display name (imports and exports); empty otherwise
};

class BusyJobs;

// Ends its job when dropped. Move-only.
class BusyJobGuard {
  public:
    BusyJobGuard(BusyJobs& jobs, std::uint64_t number) : jobs_(&jobs), number_(number) {}
    BusyJobGuard(BusyJobGuard&& other) noexcept
        : jobs_(std::exchange(other.jobs_, nullptr)), number_(other.number_) {}
    BusyJobGuard& operator=(BusyJobGuard&&) = delete;
    BusyJobGuard(const BusyJobGuard&) = delete;
    ~BusyJobGuard();
    std::uint64_t number() const { return number_; }

  private:
    BusyJobs* jobs_;
    std::uint64_t number_;
};

// A chat turn as the installer counts it, from the turn's edit to its end.
class ChatTurnCount {
  public:
    explicit ChatTurnCount(std::atomic<std::size_t>& count) : count_(&count) { ++*count_; }
    ~ChatTurnCount() { --*count_; }
    ChatTurnCount(const ChatTurnCount&) = delete;
    ChatTurnCount& operator=(const ChatTurnCount&) = delete;

  private:
    std::atomic<std::size_t>* count_;
};

class BusyJobs {
  public:
    // Registers a running job under a fresh number and answers that number. Never refuses.
    std::uint64_t begin(BusyKind kind, std::string name = {});
    // The same with a guard, refused with "Quillmere is already updating." once an
    // installation has closed the registry.
    std::expected<BusyJobGuard, std::string> start(BusyKind kind, std::string name = {});
    // Removes the job of that number; a number no longer listed changes nothing.
    void end(std::uint64_t number);
    // The jobs running now, in the order they began.
    std::vector<BusyJob> running();

    // The job to report: the least by kind, then by name (bytes), then the earliest. When none
    // runs and `close_if_none`, closes the registry in the same step.
    std::optional<BusyJob> least(bool close_if_none);
    // Opens the registry again after an installation that did not happen.
    void reopen();

    // Counts a chat turn while the result lives; the installer waits while one runs.
    [[nodiscard]] ChatTurnCount count_chat_turn() { return ChatTurnCount(chat_turns_); }
    bool chat_turn_running() const { return chat_turns_.load() != 0; }

  private:
    struct State {
        std::uint64_t counter = 0;
        std::vector<BusyJob> jobs;
        bool closed = false;
    };
    tl::runtime::Mutex<State> state_;
    std::atomic<std::size_t> chat_turns_{0};
};

}  // namespace quillmere::app
