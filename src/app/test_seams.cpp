/*
 * Holds one hook for the whole process, set and cleared by a scope object and called after an
 * analysis.
 */
#include "test_seams.hpp"

#include <mutex>
#include <utility>

namespace quillmere::app::seams {

namespace {

std::mutex hook_mutex;
DesignHook analysis_hook;

}  // namespace

void after_analysis(const std::string& id) {
    // The copy lets the hook run without hook_mutex, so one that blocks does not hold up setting
    // or clearing it.
    DesignHook hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = analysis_hook;
    }
    if (hook) hook(id);
}

HoldAfterAnalysis::HoldAfterAnalysis(DesignHook hook) {
    std::lock_guard lock(hook_mutex);
    analysis_hook = std::move(hook);
}

HoldAfterAnalysis::~HoldAfterAnalysis() {
    std::lock_guard lock(hook_mutex);
    analysis_hook = nullptr;
}

}  // namespace quillmere::app::seams
