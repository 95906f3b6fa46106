/*
 * Turns the run's adapter snapshot and the graphics preference into the page's reply and the web
 * view's browser arguments.
 */
#include "graphics.hpp"

namespace quillmere::app {

records::GpuState gpu_state(tl::platform::GpuSnapshotCell& cell,
                            records::GpuPreference preference) {
    const tl::platform::GpuSnapshot& snapshot = cell.get();
    records::GpuState state;
    for (const auto& adapter : snapshot.adapters)
        state.adapters.push_back({adapter.name, adapter.vendor, adapter.memory, adapter.software});
    // Without a fast adapter, highPerformance keeps its default value.
    if (const auto* fast = tl::platform::fast_adapter(snapshot)) state.highPerformance = fast->name;
    state.hybrid = tl::platform::is_hybrid(snapshot);
    state.preference = preference;
    state.applied = snapshot.applied;
    return state;
}

std::string webview_browser_args(Desktop& desktop) {
    const records::GpuPreference preference = desktop.settings_record().gpu;
    // Only HighPerformance passes true; every other preference passes false.
    return tl::platform::webview_browser_args(
        *desktop.gpu, preference == records::GpuPreference::HighPerformance);
}

}  // namespace quillmere::app
