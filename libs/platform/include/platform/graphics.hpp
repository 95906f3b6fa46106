// The machine's graphics adapters, as the kernel's DRM devices and the PCI id list tell them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tl::platform {

// The two orders in which adapters can be listed.
enum class GpuOrder {
    HighPerformance,  // the adapter the fast-adapter switch selects first
    MinimumPower,     // the firmware's primary display adapter first
};

struct AdapterInfo {
    std::string name;  // the PCI id list's device name, trimmed; the driver's name off PCI
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint64_t dedicated_memory_bytes = 0;  // 0 when the driver does not say
    // A renderer without a graphics card of its own: a DRM device off the PCI bus (simpledrm,
    // vkms, virtual outputs), or the id pair 1414:008C.
    bool software = false;
    friend bool operator==(const AdapterInfo&, const AdapterInfo&) = default;
};

class GraphicsAdapters {
  public:
    virtual ~GraphicsAdapters() = default;
    // Every adapter, in the given order; software adapters come last in both. Never fails:
    // what cannot be read is left out.
    virtual std::vector<AdapterInfo> enumerate(GpuOrder order) const = 0;
};

// The adapters under /sys/class/drm (one per cardN device). The minimum-power order leads
// with the firmware's display adapter (boot_vga); the high-performance order leads with
// another adapter, the one the fast-adapter switch moves to, unless that one is the slower:
// an Intel chipset's graphics (PCI bus 0) or one with less video memory than the display
// adapter when both report it.
class SysfsAdapters final : public GraphicsAdapters {
  public:
    struct Options {
        std::filesystem::path drm_root = "/sys/class/drm";
        std::string pci_ids;   // the PCI id list; empty: the system's
        bool use_hwdb = true;  // also ask udev's hardware database for names
    };
    SysfsAdapters() = default;
    explicit SysfsAdapters(Options options) : options_(std::move(options)) {}
    std::vector<AdapterInfo> enumerate(GpuOrder order) const override;

  private:
    Options options_;
};

// A fixed list, for tests: `enumerate` answers `high_performance` or `minimum_power`.
class FixedAdapters final : public GraphicsAdapters {
  public:
    FixedAdapters(std::vector<AdapterInfo> high_performance, std::vector<AdapterInfo> minimum_power)
        : high_(std::move(high_performance)), low_(std::move(minimum_power)) {}
    std::vector<AdapterInfo> enumerate(GpuOrder order) const override {
        return order == GpuOrder::HighPerformance ? high_ : low_;
    }

  private:
    std::vector<AdapterInfo> high_, low_;
};

// The variable that makes the web view's processes render on the fast adapter: Mesa's
// DRI_PRIME=1, set in the environment the web view starts with.
struct EnvironmentEntry {
    std::string_view name;
    std::string_view value;
};
inline constexpr EnvironmentEntry fast_adapter_switch{"DRI_PRIME", "1"};

}  // namespace tl::platform
