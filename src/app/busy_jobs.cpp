/*
 * Keeps a locked list of running jobs and a closed mark that makes start refuse new ones. A guard
 * from start calls end when it is destroyed. least(true) sets the mark in the same locked step
 * that finds the list empty, so start cannot slip a job in between; reopen lifts it.
 */
#include "app/busy_jobs.hpp"

#include <algorithm>

namespace quillmere::app {

BusyJobGuard::~BusyJobGuard() {
    // The registry must outlive its guards, since this calls into it.
    if (jobs_) jobs_->end(number_);
}

std::uint64_t BusyJobs::begin(BusyKind kind, std::string name) {
    auto state = state_.lock();
    std::uint64_t number = ++state->counter;
    state->jobs.push_back({number, kind, std::move(name)});
    return number;
}

std::expected<BusyJobGuard, std::string> BusyJobs::start(BusyKind kind, std::string name) {
    auto state = state_.lock();
    if (state->closed) return std::unexpected(std::string("Quillmere is already updating."));
    std::uint64_t number = ++state->counter;
    state->jobs.push_back({number, kind, std::move(name)});
    return BusyJobGuard(*this, number);
}

void BusyJobs::end(std::uint64_t number) {
    auto state = state_.lock();
    std::erase_if(state->jobs, [&](const BusyJob& job) { return job.number == number; });
}

std::vector<BusyJob> BusyJobs::running() {
    auto state = state_.lock();
    return state->jobs;
}

std::optional<BusyJob> BusyJobs::least(bool close_if_none) {
    auto state = state_.lock();
    if (state->jobs.empty()) {
        if (close_if_none) state->closed = true;
        return std::nullopt;
    }
    // The list is in registration order, so the first of equal entries is the earliest.
    auto best = std::min_element(state->jobs.begin(), state->jobs.end(),
                                 [](const BusyJob& a, const BusyJob& b) {
                                     // Kinds rank in enum order and names only break ties:
                                     // importing "b" comes before exporting "a".
                                     if (a.kind != b.kind) return a.kind < b.kind;
                                     return a.name < b.name;
                                 });
    return *best;
}

void BusyJobs::reopen() {
    state_.lock()->closed = false;
}

}  // namespace quillmere::app
