#include "app/busy_jobs.hpp"

namespace quillmere::app {

std::uint64_t BusyJobs::begin(BusyKind kind, std::string name) {
    auto state = state_.lock();
    std::uint64_t number = ++state->counter;
    state->jobs.push_back({number, kind, std::move(name)});
    return number;
}

void BusyJobs::end(std::uint64_t number) {
    auto state = state_.lock();
    std::erase_if(state->jobs, [&](const BusyJob& job) { return job.number == number; });
}

std::vector<BusyJob> BusyJobs::running() {
    auto state = state_.lock();
    return state->jobs;
}

}  // namespace quillmere::app
