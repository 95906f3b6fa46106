/*
 * Checks SysfsAdapters, which reads graphics cards from a folder laid out like /sys/class/drm.
 * Each case describes its cards, make_tree writes them as files and links under the test's
 * temporary folder, and the enumeration is compared in both orders, by performance and by power.
 * Device names come from a pci.ids file kept with the tests, so results don't depend on the host's
 * hardware or databases. The remaining tests cover the fields of one card, a missing folder and
 * the variable that selects the fast adapter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "platform/graphics.hpp"

namespace tl::platform {
namespace {

namespace fs = std::filesystem;

// The values are the text that goes into the files, so ids are written in hexadecimal with "0x"
// and memory in decimal.
struct FakeCard {
    std::string card;            // "card1"
    std::string vendor, device;  // "0x10de"; empty: not a PCI device
    std::string boot_vga;        // "1", "0" or empty (no file)
    std::string vram;            // bytes, or empty
    std::string driver;          // for devices off PCI
    std::string address = "";    // the PCI address; empty: 0000:0N:00.0 for cardN
};

// A /sys/class/drm of our own making, with the connector and render entries real ones have.
fs::path make_tree(const std::string& name, const std::vector<FakeCard>& cards) {
    // `name` keeps the cases' trees apart. Leftovers of an earlier run are removed first, because
    // creating a symlink that already exists would throw.
    fs::path root = fs::path(::testing::TempDir()) / ("drm-" + name);
    fs::remove_all(root);
    // Neither this folder nor the version file is a card, and the expected lists show that both
    // must be passed over.
    fs::create_directories(root / "renderD128");
    std::ofstream(root / "version") << "drm 1.1.0 20060810\n";
    // The default address takes its digit from the card's name: "card1" gives 0000:01:00.0. That
    // works for one-digit cards; others need an address of their own.
    for (const auto& c : cards) {
        // As in sysfs, the card's `device` leads to its PCI device's folder.
        std::string address = c.address.empty() ? "0000:0" + c.card.substr(4) + ":00.0" : c.address;
        fs::path dev = root / "devices" / address;
        fs::create_directories(dev);
        fs::create_directories(root / c.card);
        fs::create_directory_symlink(dev, root / c.card / "device");
        // A connector's name also begins with "card0" or the like, so matching on the prefix alone
        // would count the card twice.
        fs::create_directories(root / (c.card + "-eDP-1"));
        // Without these two files the device looks like one off PCI, and its name has to come from
        // the driver link.
        if (!c.vendor.empty()) {
            std::ofstream(dev / "vendor") << c.vendor << "\n";
            std::ofstream(dev / "device") << c.device << "\n";
        }
        // A file is left out when its text is empty, so "unknown" is tested as a missing file and
        // not as an empty one.
        if (!c.boot_vga.empty()) std::ofstream(dev / "boot_vga") << c.boot_vga << "\n";
        if (!c.vram.empty()) std::ofstream(dev / "mem_info_vram_total") << c.vram << "\n";
        // The link may dangle, as its target need not exist on the test machine; the driver's name
        // is the last part of the target path.
        if (!c.driver.empty())
            fs::create_directory_symlink("/sys/bus/platform/drivers/" + c.driver, dev / "driver");
    }
    return root;
}

struct TreeCase {
    const char* what;
    std::vector<FakeCard> cards;
    std::vector<std::string> high_performance;  // names in order
    std::vector<std::string> minimum_power;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.what;
}

class Adapters : public ::testing::TestWithParam<TreeCase> {};

// Folds the software flag into the name, so one list comparison checks order, name and flag
// together.
std::vector<std::string> names(const std::vector<AdapterInfo>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name + (a.software ? " (software)" : ""));
    return out;
}

TEST_P(Adapters, OrdersAsTheFastAdapterSwitchWouldPick) {
    const auto& c = GetParam();
    // The hash turns the description into digits, giving a folder name without blanks. The
    // hardware database is switched off so that the host can't supply other names.
    SysfsAdapters adapters(
        {.drm_root = make_tree(std::to_string(std::hash<std::string>{}(c.what)), c.cards),
         .pci_ids = QM_SOURCE_DIR "/libs/platform/tests/data/pci.ids",
         .use_hwdb = false});
    EXPECT_EQ(names(adapters.enumerate(GpuOrder::HighPerformance)), c.high_performance);
    EXPECT_EQ(names(adapters.enumerate(GpuOrder::MinimumPower)), c.minimum_power);
}

// These must match the entries for the cards' ids in the tests' pci.ids file.
const std::string rtx = "GA106M [GeForce RTX 3060 Mobile / Max-Q]";
const std::string iris = "TigerLake-LP GT2 [Iris Xe Graphics]";
const std::string navi = "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]";
const std::string cezanne = "Cezanne [Radeon Vega Series / Radeon Vega Mobile Series]";

// In the rows with two PCI display cards, the one with boot_vga "1" leads the power-saving order,
// and the discrete or larger-memory card leads the fast one. Where both are the same card, as with
// 16368 MiB against 512 MiB, the orders agree and there is nothing to switch to. The kernel's
// numbering has no effect: swapping card0 and card1 gives the same lists.
INSTANTIATE_TEST_SUITE_P(
    Trees, Adapters,
    ::testing::Values(
        TreeCase{"one discrete card",
                 {{"card0", "0x1002", "0x73bf", "1", "17163091968", ""}},
                 {navi},
                 {navi}},
        TreeCase{"integrated plus discrete",
                 {{"card0", "0x8086", "0x9a49", "1", "", ""},
                  {"card1", "0x10de", "0x2520", "0", "", ""}},
                 {rtx, iris},
                 {iris, rtx}},
        TreeCase{"discrete listed first by the kernel",
                 {{"card0", "0x10de", "0x2520", "0", "", ""},
                  {"card1", "0x8086", "0x9a49", "1", "", ""}},
                 {rtx, iris},
                 {iris, rtx}},
        // A desktop whose display runs on the discrete card, with the chipset's graphics on:
        // switching away from the display adapter would make things slower.
        TreeCase{"discrete display adapter beside Intel chipset graphics",
                 {{"card0", "0x10de", "0x2520", "1", "", "", "0000:01:00.0"},
                  {"card1", "0x8086", "0x9a49", "0", "", "", "0000:00:02.0"}},
                 {rtx, iris},
                 {rtx, iris}},
        TreeCase{"laptop with Intel chipset graphics driving the display",
                 {{"card0", "0x8086", "0x9a49", "1", "", "", "0000:00:02.0"},
                  {"card1", "0x10de", "0x2520", "0", "", "", "0000:01:00.0"}},
                 {rtx, iris},
                 {iris, rtx}},
        TreeCase{"processor graphics with less video memory than the display card",
                 {{"card0", "0x1002", "0x73bf", "1", "17163091968", ""},
                  {"card1", "0x1002", "0x1638", "0", "536870912", "", "0000:05:00.0"}},
                 {navi, cezanne},
                 {navi, cezanne}},
        TreeCase{"software only",
                 {{"card0", "", "", "", "", "simple-framebuffer"},
                  {"card1", "0x1414", "0x008c", "", "", ""}},
                 {"simple-framebuffer (software)", "Basic Render Driver (software)"},
                 {"simple-framebuffer (software)", "Basic Render Driver (software)"}},
        TreeCase{"unknown device keeps libpci's numbered name",
                 {{"card2", "0x10de", "0xabcd", "", "", ""}},
                 {"Device abcd"},
                 {"Device abcd"}},
        TreeCase{"no cards", {}, {}, {}}));

TEST(Adapters, FieldsComeFromTheDevice) {
    // The memory size is 8193 MiB, above what 32 bits can hold; cut to 32 bits it would read as 1
    // MiB.
    auto root = make_tree("fields", {{"card0", "0x1002", "0x73bf", "1", "8590983168", ""}});
    SysfsAdapters adapters({.drm_root = root,
                            .pci_ids = QM_SOURCE_DIR "/libs/platform/tests/data/pci.ids",
                            .use_hwdb = false});
    auto list = adapters.enumerate(GpuOrder::HighPerformance);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (AdapterInfo{navi, 0x1002, 0x73bf, 8590983168u, false}));
}

// A machine without the folder counts as having no adapters, and enumerate must return an empty
// list instead of throwing.
TEST(Adapters, MissingTreeGivesNoAdapters) {
    SysfsAdapters adapters({.drm_root = "/nonexistent/drm", .pci_ids = "", .use_hwdb = false});
    EXPECT_TRUE(adapters.enumerate(GpuOrder::MinimumPower).empty());
}

// The web view tests expect this same name and value from the force switch, so a change here has
// to be made there too.
TEST(Adapters, FastAdapterSwitchIsMesasPrimeVariable) {
    EXPECT_EQ(fast_adapter_switch.name, "DRI_PRIME");
    EXPECT_EQ(fast_adapter_switch.value, "1");
}

}  // namespace
}  // namespace tl::platform
