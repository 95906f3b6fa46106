// The busy-job registry: the work that installing an update must not cut short registers here
// for as long as it runs. Photo saves use it today; imports, exports and attachment preparation
// join it as they arrive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tl-runtime/sync.hpp"

namespace quillmere::app {

enum class BusyKind { photo_save };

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

  private:
    struct State {
        std::uint64_t counter = 0;
        std::vector<BusyJob> jobs;
    };
    tl::runtime::Mutex<State> state_;
};

}  // namespace quillmere::app
