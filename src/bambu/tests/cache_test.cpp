/*
 * Checks when the cache goes back to the disk, what detection reports, and how the refresh warms
 * the cache and lowers its threads' priority. The installations are fixtures written into
 * temporary folders. Where reuse matters, the cache reads through a counter shared with the test,
 * and an unchanged count shows that no file was opened again. Detection is compared as the whole
 * JSON reply, with the temporary paths filled into marks.
 */
#include "bambu/cache.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <oneapi/tbb/parallel_for.h>

#include "bambu/detect.hpp"
#include "platform/thread_priority.hpp"
#include "support.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace quillmere::bambu {
namespace {

using testing::CountingFiles;
using testing::install;
using testing::TempDir;
namespace fixture = tl::formats::bambu::fixture;

// ---- the entry rule -----------------------------------------------------------------------

TEST(CacheEntry, ReusedForTheSamePathReplacedOnlyOnSuccess) {
    TempDir dir;
    auto first = install(dir.path() / "one");
    auto second = install(dir.path() / "two", testing::version({2, 9, 1, 0}));
    auto files = std::make_shared<CountingFiles>();
    BambuCache cache(files);
    auto locked = cache.lock();
    auto entry = cache.entry_for(locked, first);
    ASSERT_TRUE(entry) << entry.error();
    // Noted after the first lookup, so the later comparison covers only the two repeated ones.
    int reads = files->reads;
    auto same = cache.entry_for(locked, first);
    // Equal component by component though not byte for byte.
    auto doubled = cache.entry_for(locked, fs::path(first.parent_path().string() + "//bambu-studio"));
    ASSERT_TRUE(same && doubled);
    EXPECT_EQ(*same, *entry);
    EXPECT_EQ(*doubled, *entry);
    EXPECT_EQ(files->reads, reads);  // no file read again

    // Fails while a good entry is held; the checks after it make sure that the entry is neither
    // cleared nor swapped.
    auto failed = cache.entry_for(locked, dir.path() / "nowhere" / "bambu-studio");
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error(), ::testing::StartsWith("Bambu Studio isn't installed in"));
    ASSERT_TRUE(locked->has_value());
    EXPECT_EQ((*locked)->installation.folder(), first.parent_path());  // the old entry stays

    auto replaced = cache.entry_for(locked, second);
    ASSERT_TRUE(replaced);
    // Each part is padded to two digits: 2, 9, 1, 0 reads 02.09.01.00.
    EXPECT_EQ((*replaced)->installation.version().text(), "02.09.01.00");
    // The new entry starts empty, so nothing worked out for the first installation can be served
    // for the second.
    EXPECT_TRUE((*replaced)->printer_choices.empty());
    EXPECT_FALSE((*replaced)->catalogue);
}

TEST(CacheEntry, TheCatalogueIsBuiltOnceAndTheRecipesKeepAFailure) {
    TempDir dir;
    fixture::Spec spec;
    // Damages the recipes alone, so the catalogue still builds and the two can be told apart.
    spec.damaged = {"recipes"};
    auto program = install(dir.path() / "one", spec);
    auto files = std::make_shared<CountingFiles>();
    BambuCache cache(files);
    auto locked = cache.lock();
    auto entry = *cache.entry_for(locked, program);
    auto built = catalogue(*entry);
    ASSERT_TRUE(built) << built.error();
    int reads = files->reads;
    auto again = catalogue(*entry);
    // Compares the pointers: the second call must hand out the same object, not an equal copy.
    EXPECT_EQ(again->get(), built->get());
    EXPECT_EQ(files->reads, reads);

    auto recipes = mixing_recipes(*entry);
    ASSERT_FALSE(recipes);
    EXPECT_THAT(recipes.error(), ::testing::StartsWith("Bambu Studio's color mixing recipes are damaged: "));
    // Mending the file does not help while the entry lives.
    fixture::Spec good;
    install(dir.path() / "one", good);
    // The failure is part of the entry, in contrast to a failed catalogue, which the detection
    // test below expects to be tried again.
    EXPECT_FALSE(mixing_recipes(*entry));
}

// ---- detection ----------------------------------------------------------------------------

struct DetectCase {
    // Also becomes part of the test's name, once its spaces and dots are replaced.
    std::string name;
    std::optional<fixture::Spec> spec;  // none: nothing installed
    std::string given;                  // "program", "folder", "" (no path)
    std::string expected;               // the status JSON with {program}, {index}
    // Found by GoogleTest through the argument's type, so a failure prints the case's name instead
    // of the bytes of the struct.
    friend void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }
};

fixture::Spec no_index() {
    fixture::Spec spec;
    spec.missing = {"index"};
    return spec;
}
fixture::Spec no_printers() {
    fixture::Spec spec;
    spec.printers = false;
    spec.chain_depth = 1;  // one process, so the index is not empty
    return spec;
}

// The neighboring literals join into one string that is compared byte for byte, so the order of
// the keys and the decimal in 255.0 matter.
const std::string two_printers =
    R"([{"name":"Bambu Lab H2D 0.4 nozzle","model":"Bambu Lab H2D","nozzle":0.4,"extruders":2,)"
    R"("volume":[255.0,250.0,325.0],"defaultProcess":"0.20mm Missing @BBL H2D",)"
    R"("defaultFilaments":["Missing PLA","Bambu PETG HF @BBL H2D"]},)"
    R"({"name":"Bambu Lab X1 Carbon 0.4 nozzle","model":"Bambu Lab X1 Carbon","nozzle":0.4,)"
    R"("extruders":1,"volume":[256.0,256.0,250.0],"defaultProcess":"0.20mm Standard @BBL X1C",)"
    R"("defaultFilaments":["Bambu PLA Basic @BBL X1C"]}])";
const std::string not_installed_status =
    R"({"installed":false,"path":null,"version":null,"projects":false,"mixing":false,)"
    R"("printers":[],"problem":"Bambu Studio isn't installed. Install it from bambulab.com, or )"
    R"(locate it in Settings."})";

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, AnswersTheStatus) {
    const auto& c = GetParam();
    TempDir dir;
    fs::path folder = dir.path() / "Bambu Studio";
    // Stays unset when the case installs nothing, which is how "no path" reaches detection.
    std::optional<fs::path> given;
    if (c.spec) {
        // The "folder" case installs as well; its expected answer shows that the path has to name
        // the program, not the folder around it.
        auto program = install(folder, *c.spec);
        if (c.given == "program") given = program;
        if (c.given == "folder") given = folder;
    }
    BambuCache cache;
    auto status = detect_bambu_studio(cache, given);
    std::string expected = c.expected;
    // Searches from the start after each replacement, so a path put in must not contain the mark,
    // or the loop would not end. The path goes in unescaped and must hold nothing JSON would
    // escape.
    auto put = [&](std::string mark, const fs::path& path) {
        for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
            expected.replace(at, mark.size(), path.string());
    };
    put("{program}", folder / "bambu-studio");
    put("{index}", folder / "resources/profiles/BBL.json");
    EXPECT_EQ(records::reply_body(status), expected);
}

// The string arguments are pieces of JSON: a version or problem brings its own quotes, and null is
// passed as the bare word.
std::string found(std::string version, bool projects, bool mixing, std::string printers,
                  std::string problem = "null") {
    return R"({"installed":true,"path":"{program}","version":)" + version + R"(,"projects":)" +
           (projects ? "true" : "false") + R"(,"mixing":)" + (mixing ? "true" : "false") +
           R"(,"printers":)" + printers + R"(,"problem":)" + problem + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Detection,
    ::testing::Values(
        DetectCase{"no path", std::nullopt, "", not_installed_status},
        DetectCase{"a folder", fixture::Spec{}, "folder", not_installed_status},
        DetectCase{"no index", no_index(), "program",
                   found("null", false, false, "[]",
                         R"("Bambu Studio's printer profiles are missing ({index}).")")},
        DetectCase{"version 1.10.2.76", testing::version({1, 10, 2, 76}), "program",
                   found(R"("01.10.02.76")", false, false, "[]",
                         R"("Bambu Studio 01.10.02.76 is too old for projects; update it to make them.")")},
        DetectCase{"version 2.9.0.0", testing::version({2, 9, 0, 0}), "program",
                   found(R"("02.09.00.00")", true, false, two_printers)},
        DetectCase{"version 2.9.1.0", testing::version({2, 9, 1, 0}), "program",
                   found(R"("02.09.01.00")", true, true, two_printers)},
        DetectCase{"version 2.10.0.0", testing::version({2, 10, 0, 0}), "program",
                   found(R"("02.10.00.00")", true, true, two_printers)},
        DetectCase{"version 3.0.0.0", testing::version({3, 0, 0, 0}), "program",
                   found(R"("03.00.00.00")", true, true, two_printers)},
        DetectCase{"an empty catalogue", no_printers(), "program",
                   found(R"("02.00.00.74")", false, false, "[]")}),
    [](const auto& info) {
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Detection, AFailedCatalogueHasNoVersionAndIsTriedAgain) {
    TempDir dir;
    fixture::Spec spec;
    spec.damaged = {std::string(fixture::single_printer)};
    auto program = install(dir.path() / "b", spec);
    BambuCache cache;
    auto status = detect_bambu_studio(cache, program);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_THAT(*status.problem, ::testing::StartsWith("Bambu Studio's preset "));
    // Overwrites the same folder with a good installation while the cache lives on, so a
    // remembered failure would show up in the second call.
    install(dir.path() / "b");
    auto mended = detect_bambu_studio(cache, program);
    EXPECT_EQ(mended.problem, std::nullopt);
    EXPECT_EQ(mended.printers.size(), 2u);
}

// ---- the refresh --------------------------------------------------------------------------

TEST(Refresh, WarmsTheFirstPrintersPresets) {
    TempDir dir;
    auto program = install(dir.path() / "b");
    auto files = std::make_shared<CountingFiles>();
    BambuCache cache(files);
    refresh_bambu_install(cache, program, 2);
    auto locked = cache.lock();
    auto entry = *cache.entry_for(locked, program);
    // Counted after the lookup, so the difference below belongs to the two listings alone.
    int reads = files->reads;
    // The first printer by name is the H2D: its listings read only the colour codes now.
    ASSERT_TRUE(tl::formats::bambu::process_presets(entry->installation, fixture::dual_printer));
    ASSERT_TRUE(tl::formats::bambu::filament_presets(entry->installation, fixture::dual_printer));
    // One read for both listings together; the rest must come from what the refresh left in the
    // cache.
    EXPECT_EQ(files->reads - reads, 1);
}

TEST(Refresh, ThreadsRunInTheBackgroundAndAreRestoredAfterwards) {
    auto before = tl::platform::current_thread_priority();
    std::mutex mutex;
    std::set<int> nice_inside, io_inside;
    run_in_background_arena(3, [&] {
        // The short sleep in each of the 64 steps gives the other workers time to join, so that
        // the calling thread doesn't finish them alone.
        tbb::parallel_for(0, 64, [&](int) {
            auto now = tl::platform::current_thread_priority();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Several workers insert at once and std::set isn't made for that. The priority was
            // read before, outside the lock.
            std::lock_guard lock(mutex);
            nice_inside.insert(now.nice);
            io_inside.insert(now.io_priority);
        });
    });
    // Without the privilege to put it back the niceness is left alone (the I/O class still
    // drops); the suite runs as root in CI, where it is lowered.
    rlimit limit{};
    const bool may = tl::platform::may_restore_nice(
        before.nice, ::getrlimit(RLIMIT_NICE, &limit) == 0 ? limit.rlim_cur : 0, ::geteuid() == 0);
    // A set with a single value also proves that no step ran at a different niceness. The expected
    // value depends on the rights of the process running the test.
    EXPECT_EQ(nice_inside, (std::set<int>{may ? 19 : before.nice}));
    // Linux keeps the I/O class above the lowest 13 bits; class 3 with level 0 gives 24576.
    EXPECT_EQ(io_inside, (std::set<int>{3 << 13}));  // the idle class
    auto after = tl::platform::current_thread_priority();
    // These two check the calling thread; the workers are sampled separately below.
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.io_priority, before.io_priority);
    // The shared pool's workers that served the arena are back at their own priority.
    std::set<int> nice_outside;
    // More steps than before, again with a sleep, to reach as many of the pool's workers as
    // possible; one left at a lowered niceness would add a second value to the set.
    tbb::parallel_for(0, 256, [&](int) {
        auto now = tl::platform::current_thread_priority();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(mutex);
        nice_outside.insert(now.nice);
    });
    EXPECT_EQ(nice_outside, (std::set<int>{before.nice}));
}

}  // namespace
}  // namespace quillmere::bambu
