// Which graphics adapters the machine has, whether it is a hybrid laptop (a power-saving adapter
// and a fast one), and the web view's start-up arguments that follow from the user's GPU
// preference.
//
// The adapter list is taken once per run: the web view's arguments are fixed when the main
// window is made, so what the page is told must describe that moment, not a later re-scan.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace tl::platform {

// ---- adapters ------------------------------------------------------------------------------

struct GpuAdapter {
    std::string name;          // the description as far as its first NUL, lossy UTF-8, trimmed
    std::string vendor;        // gpu_vendor_name of the vendor id
    std::uint64_t memory = 0;  // dedicated video memory in MiB, rounded down
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    bool software = false;
    friend bool operator==(const GpuAdapter&, const GpuAdapter&) = default;
};

// "NVIDIA", "AMD" (0x1002, 0x1022), "Intel", "Qualcomm", "Microsoft"; empty for any other id.
std::string_view gpu_vendor_name(std::uint32_t vendor_id);
// A raw adapter description cut at its first NUL, ill-formed UTF-8 replaced by U+FFFD, trimmed
// of white space at both ends.
std::string adapter_description(std::string_view raw);
// The adapter as the page is told of it. Software also when the id pair is 1414:008C (the
// Microsoft Basic Render Driver of a virtual machine's passed-through display).
GpuAdapter to_gpu_adapter(const AdapterInfo& info);

// ---- the snapshot --------------------------------------------------------------------------

struct GpuSnapshot {
    std::vector<GpuAdapter> adapters;        // hardware adapters, high-performance order
    std::optional<GpuAdapter> power_saving;  // the first in minimum-power order
    bool applied = false;                    // the fast adapter was forced at this start
    friend bool operator==(const GpuSnapshot&, const GpuSnapshot&) = default;
};

// Both orders listed, software adapters dropped and a repeated (vendor id, device id) pair kept
// only at its first place (two identical cards appear once); `applied` false. Never fails: a
// source that lists nothing gives an empty snapshot.
GpuSnapshot gpu_snapshot(const GraphicsAdapters& source);

// Hybrid: some adapter, a power-saving one, and the first of the list differs from it in vendor
// id or device id.
bool is_hybrid(const GpuSnapshot& snapshot);
// The fast adapter of a hybrid machine (the list's first entry); none on any other.
const GpuAdapter* fast_adapter(const GpuSnapshot& snapshot);

// The run's snapshot: empty until the first caller fills it, then never changed; safe against
// concurrent first callers (exactly one snapshot is kept, the others are dropped). Read without
// a lock once filled.
class GpuSnapshotCell {
  public:
    explicit GpuSnapshotCell(std::shared_ptr<const GraphicsAdapters> source);
    // Keeps `snapshot` unless one is kept already; answers the kept one.
    const GpuSnapshot& fix(GpuSnapshot snapshot);
    // The kept snapshot, or a fresh one with `applied` false kept now (a graphics query that
    // came before the window was made).
    const GpuSnapshot& get();
    const GraphicsAdapters& source() const { return *source_; }

  private:
    std::shared_ptr<const GraphicsAdapters> source_;
    std::once_flag once_;
    std::optional<GpuSnapshot> kept_;
};

// ---- the web view's arguments --------------------------------------------------------------

// The arguments every start passes to the web view (105 characters).
inline constexpr std::string_view webview_base_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";
inline constexpr std::string_view force_fast_adapter_arg = "--force_high_performance_gpu";

// Called once by start-up with the stored preference: takes a snapshot, fixes the cell with
// `applied` = hybrid and `prefer_high_performance` (a cell fixed already keeps its own), and
// answers the base arguments, followed by one blank and the force switch when the kept snapshot
// is hybrid and the preference is the fast adapter.
std::string webview_browser_args(GpuSnapshotCell& cell, bool prefer_high_performance);

// What the arguments above mean to WebKitGTK, which takes no browser switches: media may play
// without a user gesture, and the fast adapter is chosen through the environment the web
// process starts with (Mesa's DRI_PRIME). The Edge feature switches have no counterpart here.
struct WebKitLaunch {
    bool autoplay_without_gesture = false;
    std::vector<std::pair<std::string, std::string>> environment;  // name, value
    friend bool operator==(const WebKitLaunch&, const WebKitLaunch&) = default;
};
WebKitLaunch webkit_launch(std::string_view browser_args);

}  // namespace tl::platform
