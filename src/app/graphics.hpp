// The page's view of the graphics adapters: the reply of `graphics_info` and
// `set_gpu_preference`, and the web view's start-up arguments, both from the run's one adapter
// snapshot kept in `Desktop::gpu`.
#pragma once

#include <string>

#include "app/desktop.hpp"
#include "platform/gpu.hpp"
#include "records/replies.hpp"

namespace quillmere::app {

// The reply for `preference` from the run's snapshot (taken now, with `applied` false, when
// the window has not fixed it yet). Software adapters never appear: the snapshot dropped them.
records::GpuState gpu_state(tl::platform::GpuSnapshotCell& cell, records::GpuPreference preference);

// The web view's arguments for this run from the stored preference; fixes the run's snapshot.
// Start-up calls it once, as it makes the main window.
std::string webview_browser_args(Desktop& desktop);

}  // namespace quillmere::app
