/*
 * Checks how the graphics adapters are listed, when a machine counts as hybrid, and which web view
 * arguments follow from that. Fixed adapter lists in two orders, fastest first and least power
 * first, stand in for the hardware. They pass through a GpuSnapshotCell, which keeps the first
 * snapshot it is given, so the order of calls on a cell matters. Other tests cover the translation
 * of arguments for WebKit, concurrent first use, and the fields of a single adapter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/gpu.hpp"

namespace tl::platform {
namespace {

constexpr std::uint64_t mib = 1ull << 20;

// Memory is in bytes; 0 stands for an unknown or absent amount in these fixtures.
AdapterInfo adapter(std::string name, std::uint32_t vendor, std::uint32_t device,
                    std::uint64_t bytes = 0, bool software = false) {
    return AdapterInfo{std::move(name), vendor, device, bytes, software};
}

const AdapterInfo intel = adapter("Intel UHD Graphics 620", 0x8086, 0x5917, 128 * mib);
const AdapterInfo nvidia =
    adapter("NVIDIA GeForce RTX 3060 Laptop GPU", 0x10DE, 0x2520, 6144 * mib);
const AdapterInfo radeon = adapter("Radeon RX 7800 XT", 0x1002, 0x747E, 16384 * mib);
// The software flag is left false here, yet the tests expect it to be treated as software, so
// recognition can't depend on the flag alone.
const AdapterInfo basic_render = adapter("Microsoft Basic Render Driver", 0x1414, 0x008C);
// The opposite case: no ids at all, and the flag set by the source.
const AdapterInfo llvmpipe = adapter("simpledrm", 0, 0, 0, true);

std::string_view without_force = webview_base_args;
const std::string with_force = std::string(webview_base_args) + " --force_high_performance_gpu";

// `fast` does double duty: nullopt means the machine is not hybrid, and a name means it is and
// which adapter is the fast one.
struct MachineCase {
    const char* what;
    std::vector<AdapterInfo> high, low;  // the two orders as the source lists them
    bool prefer_fast;
    std::vector<std::string> names;  // the snapshot's list
    std::optional<std::string> fast;
    std::string args;
};

void PrintTo(const MachineCase& c, std::ostream* os) {
    *os << c.what;
}

class Machines : public ::testing::TestWithParam<MachineCase> {};

TEST_P(Machines, SnapshotHybridRuleAndArguments) {
    const auto& c = GetParam();
    GpuSnapshotCell cell(std::make_shared<FixedAdapters>(c.high, c.low));
    // This call must come before get(): the first use fixes the snapshot, and a plain get() would
    // keep one with `applied` false, failing the last check for hybrid rows.
    EXPECT_EQ(webview_browser_args(cell, c.prefer_fast), c.args);
    const GpuSnapshot& kept = cell.get();
    std::vector<std::string> names;
    for (const auto& a : kept.adapters) {
        names.push_back(a.name);
        EXPECT_FALSE(a.software);
    }
    EXPECT_EQ(names, c.names);
    // A null pointer means there is no separate fast adapter.
    const GpuAdapter* fast = fast_adapter(kept);
    EXPECT_EQ(fast ? std::optional(fast->name) : std::nullopt, c.fast);
    EXPECT_EQ(is_hybrid(kept), c.fast.has_value());
    // The force switch counts as applied only when it was both asked for and useful; a preference
    // on a machine with one adapter changes nothing.
    EXPECT_EQ(kept.applied, c.prefer_fast && c.fast.has_value());
}

// A machine is hybrid when the two orders, with software and repeated adapters dropped, start with
// different cards. {nvidia, intel} against {intel, nvidia} gives nvidia as the fast one; {radeon}
// against {radeon} gives none. An empty power-saving list leaves nothing to compare, so that is
// not hybrid either. The names follow the fastest-first order.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Machines,
    ::testing::Values(
        MachineCase{"a desktop with one discrete card, fast preferred",
                    {radeon},
                    {radeon},
                    true,
                    {"Radeon RX 7800 XT"},
                    std::nullopt,
                    std::string(without_force)},
        MachineCase{"a laptop with two adapters, fast preferred",
                    {nvidia, intel},
                    {intel, nvidia},
                    true,
                    {"NVIDIA GeForce RTX 3060 Laptop GPU", "Intel UHD Graphics 620"},
                    "NVIDIA GeForce RTX 3060 Laptop GPU",
                    with_force},
        MachineCase{"the same laptop with the system's choice",
                    {nvidia, intel},
                    {intel, nvidia},
                    false,
                    {"NVIDIA GeForce RTX 3060 Laptop GPU", "Intel UHD Graphics 620"},
                    "NVIDIA GeForce RTX 3060 Laptop GPU",
                    std::string(without_force)},
        MachineCase{"only the Basic Render Driver",
                    {basic_render},
                    {basic_render},
                    true,
                    {},
                    std::nullopt,
                    std::string(without_force)},
        MachineCase{"a software renderer first in both orders is skipped",
                    {llvmpipe, nvidia, intel},
                    {llvmpipe, intel, nvidia},
                    true,
                    {"NVIDIA GeForce RTX 3060 Laptop GPU", "Intel UHD Graphics 620"},
                    "NVIDIA GeForce RTX 3060 Laptop GPU",
                    with_force},
        MachineCase{"two identical cards appear once",
                    {radeon, radeon},
                    {radeon, radeon},
                    true,
                    {"Radeon RX 7800 XT"},
                    std::nullopt,
                    std::string(without_force)},
        MachineCase{
            "no adapters at all", {}, {}, true, {}, std::nullopt, std::string(without_force)},
        MachineCase{"a fast list without a power-saving one is not hybrid",
                    {nvidia},
                    {},
                    true,
                    {"NVIDIA GeForce RTX 3060 Laptop GPU"},
                    std::nullopt,
                    std::string(without_force)}));

TEST(GpuArguments, TheBaseTextIsTheOneEveryStartPasses) {
    EXPECT_EQ(webview_base_args,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
    // The length repeats the check in a form that is easy to compare by hand: 62 characters of
    // features, one space and 42 of autoplay policy.
    EXPECT_EQ(webview_base_args.size(), 105u);
}

TEST(GpuArguments, WebKitGetsAutoplayAndThePrimeVariableOnlyWithTheForceSwitch) {
    // `launch` holds the autoplay permission first, then the environment variables to set as name
    // and value.
    struct Row {
        std::string args;
        WebKitLaunch launch;
    };
    // The base text alone turns autoplay on; adding the force switch also yields DRI_PRIME=1. An
    // empty text gives neither, and an autoplay switch with another value does not count as
    // permission.
    const Row rows[] = {
        {std::string(without_force), {true, {}}},
        {with_force, {true, {{"DRI_PRIME", "1"}}}},
        {"", {false, {}}},
        // Switches other engines take mean nothing here.
        {"--disable-gpu --autoplay-policy=user-gesture-required", {false, {}}},
    };
    for (const auto& row : rows) EXPECT_EQ(webkit_launch(row.args), row.launch) << row.args;
}

TEST(GpuSnapshotCell, TheFirstSnapshotStaysForTheRun) {
    auto source =
        std::make_shared<FixedAdapters>(std::vector{nvidia, intel}, std::vector{intel, nvidia});
    // A query before the window: kept with applied false, and start-up's later call keeps it.
    GpuSnapshotCell early(source);
    EXPECT_FALSE(early.get().applied);
    // The arguments still carry the force switch, as they follow from the adapters and the
    // preference, even though the kept snapshot goes on saying it was not applied.
    EXPECT_EQ(webview_browser_args(early, true), with_force);
    EXPECT_FALSE(early.get().applied);

    // Many first callers at once: one snapshot is kept and all see the same one.
    GpuSnapshotCell raced(source);
    // Each thread writes its own element, so the vector needs no lock; it must not be resized
    // while they run.
    std::vector<const GpuSnapshot*> seen(8);
    std::vector<std::thread> threads;
    // Odd threads go through get() and even ones bring their own snapshot to fix(), so both ways
    // in compete to be first.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back(
            [&, i] { seen[i] = i % 2 ? &raced.get() : &raced.fix(gpu_snapshot(*source)); });
    for (auto& t : threads) t.join();
    // Addresses are compared, not contents: equal but separate snapshots would fail.
    for (const auto* s : seen) EXPECT_EQ(s, seen.front());
}

TEST(GpuAdapters, FieldsAsThePageIsToldOfThem) {
    struct Row {
        AdapterInfo info;
        GpuAdapter expected;
    };
    // Names are trimmed, cut at the first zero byte, and have invalid UTF-8 replaced by U+FFFD.
    // Bytes become whole MiB rounded down, so 512 MiB + 17 gives 512. Two vendor ids map to AMD,
    // and an unknown one gives an empty vendor. The explicit length 22 is 8 + 1 + 13; without it
    // the string would stop at the zero byte and the cut would go untested.
    const Row rows[] = {
        {adapter("  Radeon Pro W7600\t ", 0x1002, 0x7480, 8192 * mib),
         {"Radeon Pro W7600", "AMD", 8192, 0x1002, 0x7480, false}},
        {adapter(std::string("Arc A770\0garbage after", 22), 0x8086, 0x56A0, 512 * mib + 17),
         {"Arc A770", "Intel", 512, 0x8086, 0x56A0, false}},
        {adapter("Adreno 690", 0x5143, 0x0690),
         {"Adreno 690", "Qualcomm", 0, 0x5143, 0x0690, false}},
        {adapter("Ryzen graphics", 0x1022, 0x1234),
         {"Ryzen graphics", "AMD", 0, 0x1022, 0x1234, false}},
        {adapter("Moore Threads S80", 0x1ED5, 0x0101),
         {"Moore Threads S80", "", 0, 0x1ED5, 0x0101, false}},
        {adapter("bad \xff byte", 0x10DE, 1),
         {"bad \xEF\xBF\xBD byte", "NVIDIA", 0, 0x10DE, 1, false}},
        {basic_render, {"Microsoft Basic Render Driver", "Microsoft", 0, 0x1414, 0x008C, true}},
    };
    for (const auto& row : rows) EXPECT_EQ(to_gpu_adapter(row.info), row.expected) << row.info.name;
}

}  // namespace
}  // namespace tl::platform
