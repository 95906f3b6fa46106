// The busy-job registry: the work that installing an update must not cut short registers here
// for as long as it runs: photo saves, imports (named with the file's stem), exports (with the
// chosen file's display name) and the preparation of chat attachments.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tl-runtime/sync.hpp"

namespace quillmere::app {

enum class BusyKind { photo_save, importing, exporting, attachments };

struct BusyJob {
    std::uint64_t number = 0;
    BusyKind kind = BusyKind::photo_save;
    std::string name;  // the file's display name; empty for a photo save
};

class BusyJobs {
  public:
    // Registers a running job under a fresh number and answers that number.
    std::uint64_t begin(BusyKind kind, std::string name = {});
    // Removes the job of that number; a number no longer listed changes nothing.
    void end(std::uint64_t number);
    // The jobs running now, in the order they began.
    std::vector<BusyJob> running();

    class Guard;
    // Registers a job for as long as the guard lives.
    Guard guard(BusyKind kind, std::string name = {});

  private:
    struct State {
        std::uint64_t counter = 0;
        std::vector<BusyJob> jobs;
    };
    tl::runtime::Mutex<State> state_;
};

// Ends its job when dropped; moving hands the job on.
class BusyJobs::Guard {
  public:
    Guard(BusyJobs& jobs, std::uint64_t number) : jobs_(&jobs), number_(number) {}
    Guard(Guard&& other) noexcept : jobs_(std::exchange(other.jobs_, nullptr)), number_(other.number_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
        if (jobs_) jobs_->end(number_);
    }
    std::uint64_t number() const { return number_; }

  private:
    BusyJobs* jobs_;
    std::uint64_t number_;
};

inline BusyJobs::Guard BusyJobs::guard(BusyKind kind, std::string name) {
    return Guard(*this, begin(kind, std::move(name)));
}

}  // namespace quillmere::app
