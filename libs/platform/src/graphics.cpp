#include "platform/graphics.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

extern "C" {
#include <pci/pci.h>
}

namespace tl::platform {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// "0x10de" as sysfs writes PCI ids.
std::optional<std::uint64_t> read_number(const fs::path& file, int base) {
    auto line = read_line(file);
    if (!line) return std::nullopt;
    std::string_view text = *line;
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string trim(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

void quiet(char*, ...) {}
// libpci calls this only when it cannot go on (out of memory) and expects it not to return.
__attribute__((noreturn)) void fatal(char*, ...) {
    throw std::runtime_error("the PCI id list could not be read");
}

struct PciNames {
    explicit PciNames(const SysfsAdapters::Options& options) : access(pci_alloc()) {
        access->error = fatal;
        access->warning = quiet;
        access->debug = quiet;
        if (!options.pci_ids.empty())
            pci_set_name_list_path(access.get(), const_cast<char*>(options.pci_ids.c_str()), 0);
        flags = PCI_LOOKUP_DEVICE | (options.use_hwdb ? 0 : PCI_LOOKUP_NO_HWDB);
    }
    std::string device(std::uint32_t vendor, std::uint32_t device_id) {
        char buffer[256] = {};
        const char* name = pci_lookup_name(access.get(), buffer, sizeof buffer, flags,
                                           static_cast<int>(vendor), static_cast<int>(device_id));
        return name ? trim(name) : std::string();
    }
    struct Free {
        void operator()(pci_access* a) const { pci_cleanup(a); }
    };
    std::unique_ptr<pci_access, Free> access;
    int flags = 0;
};

struct Card {
    unsigned index = 0;
    bool boot_vga = false;
    bool root_bus = false;  // on PCI bus 0, where a chipset's own graphics sits
    AdapterInfo info;
};

// "0000:00:02.0", the name of the PCI device folder the card's `device` link leads to.
bool on_root_bus(const fs::path& device) {
    std::error_code ec;
    std::string address = fs::canonical(device, ec).filename().string();
    return !ec && address.size() == 12 && address[4] == ':' && address.compare(5, 2, "00") == 0;
}

std::optional<unsigned> card_index(const std::string& name) {
    if (!name.starts_with("card") || name.size() == 4) return std::nullopt;
    unsigned index = 0;
    auto [end, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), index);
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;  // card0-DP-1
    return index;
}

}  // namespace

std::vector<AdapterInfo> SysfsAdapters::enumerate(GpuOrder order) const {
    std::vector<Card> cards;
    std::error_code ec;
    std::unique_ptr<PciNames> names;  // made at the first PCI card
    for (auto it = fs::directory_iterator(options_.drm_root, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto index = card_index(it->path().filename().string());
        if (!index) continue;
        fs::path device = it->path() / "device";
        Card card;
        card.index = *index;
        auto vendor = read_number(device / "vendor", 16);
        auto device_id = read_number(device / "device", 16);
        if (vendor && device_id) {
            card.info.vendor_id = static_cast<std::uint32_t>(*vendor);
            card.info.device_id = static_cast<std::uint32_t>(*device_id);
            if (!names) names = std::make_unique<PciNames>(options_);
            card.info.name = names->device(card.info.vendor_id, card.info.device_id);
            card.info.dedicated_memory_bytes =
                read_number(device / "mem_info_vram_total", 10).value_or(0);
            card.boot_vga = read_number(device / "boot_vga", 10).value_or(0) == 1;
            card.root_bus = on_root_bus(device);
            card.info.software = card.info.vendor_id == 0x1414 && card.info.device_id == 0x008C;
        } else {
            // Not a PCI device: a renderer of the kernel's own, named after its driver.
            std::error_code link_ec;
            auto driver = fs::read_symlink(device / "driver", link_ec);
            card.info.name = link_ec ? it->path().filename().string() : driver.filename().string();
            card.info.software = true;
        }
        cards.push_back(std::move(card));
    }
    // Mesa's DRI_PRIME=1 moves rendering off the display adapter (boot_vga) onto another one,
    // so the fast order leads with another adapter only where that one is the faster: not the
    // chipset graphics of an Intel machine (on the root bus), nor one with less video memory
    // than the display adapter when both say.
    std::uint64_t display_memory = 0;
    for (const auto& c : cards)
        if (c.boot_vga) display_memory = c.info.dedicated_memory_bytes;
    auto slower = [&](const Card& c) {
        if (c.info.vendor_id == 0x8086 && c.root_bus) return true;
        auto memory = c.info.dedicated_memory_bytes;
        return display_memory > 0 && memory > 0 && memory < display_memory;
    };
    auto rank = [&](const Card& c) {
        if (c.info.software) return 3;
        if (order == GpuOrder::MinimumPower) return c.boot_vga ? 0 : 1;
        if (c.boot_vga) return 1;
        return slower(c) ? 2 : 0;
    };
    std::sort(cards.begin(), cards.end(), [&](const Card& a, const Card& b) {
        return std::pair(rank(a), a.index) < std::pair(rank(b), b.index);
    });
    std::vector<AdapterInfo> out;
    out.reserve(cards.size());
    for (auto& c : cards) out.push_back(std::move(c.info));
    return out;
}

}  // namespace tl::platform
