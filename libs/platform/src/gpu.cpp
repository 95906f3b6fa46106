/*
 * Lists the hardware graphics adapters, tells whether the machine has separate fast and
 * power-saving ones, and turns that into launch settings for the web view. gpu_snapshot asks the
 * source once per order, and is_hybrid compares the first adapter of each. GpuSnapshotCell keeps
 * the first snapshot it gets, so later readers see what the web view's arguments were based on.
 * webkit_launch then translates the argument text into WebKitGTK settings.
 */
#include "platform/gpu.hpp"

#include <algorithm>

#include "tl-base/text.hpp"

namespace tl::platform {

std::string_view gpu_vendor_name(std::uint32_t vendor_id) {
    switch (vendor_id) {
        case 0x10DE:
            return "NVIDIA";
        case 0x1002:
        case 0x1022:
            return "AMD";
        case 0x8086:
            return "Intel";
        case 0x5143:
            return "Qualcomm";
        case 0x1414:
            return "Microsoft";
        default:
            return {};
    }
}

std::string adapter_description(std::string_view raw) {
    // Cuts at the first NUL, so padding of a fixed-size name buffer is dropped; without one, find
    // gives npos and the whole text stays.
    raw = raw.substr(0, raw.find('\0'));
    return std::string(tl::text::trim(tl::text::from_utf8_lossy(raw)));
}

GpuAdapter to_gpu_adapter(const AdapterInfo& info) {
    GpuAdapter adapter;
    adapter.name = adapter_description(info.name);
    adapter.vendor = std::string(gpu_vendor_name(info.vendor_id));
    // Bytes to whole MiB, rounded down: 8589934592 becomes 8192.
    adapter.memory = info.dedicated_memory_bytes >> 20;
    adapter.vendor_id = info.vendor_id;
    adapter.device_id = info.device_id;
    // This id pair counts as software even when the source didn't flag it, so hardware_adapters
    // leaves it out.
    adapter.software = info.software || (info.vendor_id == 0x1414 && info.device_id == 0x008C);
    return adapter;
}

namespace {

std::vector<GpuAdapter> hardware_adapters(const GraphicsAdapters& source, GpuOrder order) {
    std::vector<GpuAdapter> kept;
    for (const AdapterInfo& info : source.enumerate(order)) {
        GpuAdapter adapter = to_gpu_adapter(info);
        if (adapter.software) continue;
        // Adapters are told apart by vendor and device id alone, so two cards of one model appear
        // once, at the place of the first.
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const GpuAdapter& k) {
            return k.vendor_id == adapter.vendor_id && k.device_id == adapter.device_id;
        });
        if (!seen) kept.push_back(std::move(adapter));
    }
    return kept;
}

}  // namespace

GpuSnapshot gpu_snapshot(const GraphicsAdapters& source) {
    GpuSnapshot snapshot;
    snapshot.adapters = hardware_adapters(source, GpuOrder::HighPerformance);
    auto low = hardware_adapters(source, GpuOrder::MinimumPower);
    if (!low.empty()) snapshot.power_saving = std::move(low.front());
    return snapshot;
}

// With adapters A and B, fast order A, B and power-saving order B, A make a hybrid; a single
// adapter leads both orders and does not.
bool is_hybrid(const GpuSnapshot& snapshot) {
    if (snapshot.adapters.empty() || !snapshot.power_saving) return false;
    const GpuAdapter& first = snapshot.adapters.front();
    return first.vendor_id != snapshot.power_saving->vendor_id ||
           first.device_id != snapshot.power_saving->device_id;
}

// The pointer leads into `snapshot` and is valid only as long as that is; null when there is no
// faster adapter to choose.
const GpuAdapter* fast_adapter(const GpuSnapshot& snapshot) {
    return is_hybrid(snapshot) ? &snapshot.adapters.front() : nullptr;
}

GpuSnapshotCell::GpuSnapshotCell(std::shared_ptr<const GraphicsAdapters> source)
    : source_(std::move(source)) {}

// Shares once_ with get(), so whichever completes first fills the cell. A later call drops its
// snapshot and answers the kept one.
const GpuSnapshot& GpuSnapshotCell::fix(GpuSnapshot snapshot) {
    std::call_once(once_, [&] { kept_ = std::move(snapshot); });
    return *kept_;
}

const GpuSnapshot& GpuSnapshotCell::get() {
    std::call_once(once_, [&] { kept_ = gpu_snapshot(*source_); });
    return *kept_;
}

std::string webview_browser_args(GpuSnapshotCell& cell, bool prefer_high_performance) {
    GpuSnapshot taken = gpu_snapshot(cell.source());
    // Set before the snapshot goes into the cell, which gives it out only as const.
    taken.applied = prefer_high_performance && is_hybrid(taken);
    const GpuSnapshot& kept = cell.fix(std::move(taken));
    std::string args(webview_base_args);
    // Decided from `kept`, not from the snapshot just taken, so the argument agrees with what the
    // cell reports if it was filled earlier.
    if (prefer_high_performance && is_hybrid(kept)) {
        args += ' ';
        args += force_fast_adapter_arg;
    }
    return args;
}

WebKitLaunch webkit_launch(std::string_view browser_args) {
    WebKitLaunch launch;
    std::size_t at = 0;
    while (at < browser_args.size()) {
        std::size_t end = browser_args.find(' ', at);
        if (end == std::string_view::npos) end = browser_args.size();
        std::string_view arg = browser_args.substr(at, end - at);
        // Steps over the blank; after the last argument this passes the end, which stops the loop.
        // Doubled blanks give empty arguments, which match nothing.
        at = end + 1;
        if (arg == "--autoplay-policy=no-user-gesture-required") {
            launch.autoplay_without_gesture = true;
        } else if (arg == force_fast_adapter_arg) {
            launch.environment.emplace_back(fast_adapter_switch.name, fast_adapter_switch.value);
        }
        // --disable-features names Edge's own features (its pop-up UI, PDF viewer, SmartScreen),
        // which WebKitGTK does not have.
    }
    return launch;
}

}  // namespace tl::platform
