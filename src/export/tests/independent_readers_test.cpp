// Every exported file read by programs that are not ours: assimp for OBJ and GLB, the Khronos
// glTF validator and three's GLTFLoader under Node for GLB, PrusaSlicer for both 3MF flavours,
// admesh for STL files, and unzip, 7z and Python's zipfile for every archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "export/export_files.hpp"
#include "model_fixtures.hpp"
#include "tl-base/json.hpp"
#include "tl-formats/zip_reader.hpp"

namespace quillmere::exports {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Two objects, three colours, one triangle of the first painted in the third colour.
tl::model::ModelDoc two_boxes() {
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Body"}, {"Lid"}};
    // One entry for each of the box's 12 triangles.
    std::vector<std::uint16_t> paint(12, tl::model::no_index);
    paint[2] = 2;
    model.regions.push_back(region(0, 0, box({0, 0, 0}, {10, 10, 10}), paint));
    // Stands on the first box with the same 10 x 10 footprint, while the Lid lies apart. A reader
    // that counts connected parts therefore finds two, not three.
    model.regions.push_back(region(0, 1, box({0, 0, 10}, {10, 10, 12})));
    model.regions.push_back(region(1, 2, box({20, 0, 0}, {25, 5, 5})));
    return model;
}

// `status` is what pclose returns, a wait status and not a plain exit code; 0 means the program
// ended normally with code 0. It stays -1 when no pipe could be opened.
struct Run {
    int status;
    std::string output;
};

// Runs the command through the shell with stderr joined to stdout, so a failed check can show the
// program's own message.
Run run(const std::string& command) {
    Run result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // Reached after the output has been read to its end; pclose then waits for the program to
    // finish.
    result.status = pclose(pipe);
    return result;
}

// Single quotes make the shell take blanks and special characters literally. The path itself must
// not contain a single quote.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

struct Written : ::testing::Test {
    // One folder per test, as CTest runs them side by side.
    fs::path folder = fs::path(::testing::TempDir()) /
                      (std::string("independent-readers-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Written() {
        // Clears what a run that was aborted, and so skipped the destructor, may have left.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~Written() override { fs::remove_all(folder); }

    // Builds the export in memory, writes every file of it and returns the paths in the exporter's
    // order. A refusal is reported and gives an empty list, on which the callers' `.at(0)` throws
    // instead of reading past the end.
    std::vector<fs::path> write(ExportFormat format, const std::string& name) {
        auto files = export_files(two_boxes(), format, "Boxes", folder / name, nullptr, {});
        EXPECT_TRUE(files) << (files ? "" : files.error());
        std::vector<fs::path> paths;
        if (!files) return paths;
        for (const auto& file : *files) {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before another program opens it.
            std::ofstream(file.path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.bytes.data()),
                       static_cast<std::streamsize>(file.bytes.size()));
            paths.push_back(file.path);
        }
        return paths;
    }

    // unzip -t, 7z t and Python's zipfile: sound archive, fixed time and mode on every entry.
    void check_archive(const fs::path& path) {
        auto unzip = run("unzip -tq " + quoted(path));
        EXPECT_EQ(unzip.status, 0) << unzip.output;
        auto seven = run("7z t -bd " + quoted(path));
        EXPECT_EQ(seven.status, 0) << seven.output;
        EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
        // The script stands in double quotes for the shell, so it must not contain any itself.
        // testzip() gives None when every entry's checksum holds, and 1980 is the earliest year a
        // zip entry can carry. The upper 16 bits of external_attr are the Unix mode, here a
        // regular file with 0644. A failed assert ends Python with a nonzero status.
        auto python = run(
            "python3 -c \"import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "for i in z.infolist():\n"
            "    assert i.date_time == (1980, 1, 1, 0, 0, 0), i.date_time\n"
            "    assert (i.external_attr >> 16) == 0o100644, oct(i.external_attr >> 16)\n"
            "print(len(z.infolist()))\" " +
            quoted(path));
        EXPECT_EQ(python.status, 0) << python.output;
    }
};

TEST_F(Written, ThreeMfPackagesReadInPrusaSlicer) {
    // Both flavours are written to the same name; the second replaces the first after that one has
    // been checked.
    for (auto format : {ExportFormat::threemf, ExportFormat::threemf_standard}) {
        const auto path = write(format, "boxes.3mf").at(0);
        check_archive(path);
        auto info = run("prusa-slicer --info " + quoted(path));
        ASSERT_EQ(info.status, 0) << info.output;
        // 36 triangles over the three regions, however the slicer groups them.
        std::size_t facets = 0;
        // Adds up every count in the output, as there may be one per object. 19 is the length of
        // "number_of_facets = ", and stoul stops at the first character after the digits.
        for (std::size_t at = info.output.find("number_of_facets = "); at != std::string::npos;
             at = info.output.find("number_of_facets = ", at + 1))
            facets += std::stoul(info.output.substr(at + 19));
        EXPECT_EQ(facets, 36u) << info.output;
        EXPECT_NE(info.output.find("manifold = yes"), std::string::npos) << info.output;
    }
}

TEST_F(Written, ObjAndGlbReadInAssimp) {
    const auto obj = write(ExportFormat::obj, "boxes.obj");
    ASSERT_EQ(obj.size(), 2u);
    const auto glb = write(ExportFormat::glb, "boxes.glb").at(0);
    // Just the OBJ is named on the command line; its three materials have to come from the library
    // beside it.
    for (const auto& path : {obj[0], glb}) {
        auto info = run("assimp info " + quoted(path));
        ASSERT_EQ(info.status, 0) << info.output;
        // The searched texts include assimp's column padding, so the number of blanks matters.
        EXPECT_NE(info.output.find("Faces:              36"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Materials:          3"), std::string::npos) << info.output;
    }
}

TEST_F(Written, GlbPassesTheKhronosValidatorAndThreeLoadsIt) {
    const auto glb = write(ExportFormat::glb, "boxes.glb").at(0);
    auto checked =
        run("node " + std::string(QM_SOURCE_DIR) + "/tests/formats/check_glb.mjs " + quoted(glb));
    ASSERT_EQ(checked.status, 0) << checked.output;
    // The whole output must be one JSON document. As stderr is joined in, a stray message there
    // would make the parse fail.
    auto report = tl::json::parse(checked.output);
    ASSERT_TRUE(report) << checked.output;
    EXPECT_EQ(report->find("errors")->as_uint(), 0u) << checked.output;
    EXPECT_EQ(report->find("warnings")->as_uint(), 0u) << checked.output;
    // Body in Red and Blue (its paint), Lid in Blue; the Green top is a region of Body.
    EXPECT_EQ(report->find("meshes")->as_uint(), 4u) << checked.output;
    // Painting moves a triangle to another mesh without adding one, so the total stays 3 x 12 =
    // 36.
    EXPECT_EQ(report->find("triangles")->as_uint(), 36u) << checked.output;
}

TEST_F(Written, StlFilesReadInAdmesh) {
    // The plain STL holds the whole model in one file, so both connected parts are expected in it.
    const auto stl = write(ExportFormat::stl, "boxes.stl").at(0);
    auto whole = run("admesh " + quoted(stl));
    ASSERT_EQ(whole.status, 0) << whole.output;
    EXPECT_NE(whole.output.find("Number of parts       :     2"), std::string::npos)
        << whole.output;

    const auto zip_path = write(ExportFormat::stl_colors, "boxes.zip").at(0);
    check_archive(zip_path);
    const fs::path unpacked = folder / "unpacked";
    // Unpacked with unzip rather than our own reader, so that admesh sees what another program
    // takes from the archive.
    ASSERT_EQ(run("unzip -q " + quoted(zip_path) + " -d " + quoted(unpacked)).status, 0);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
        ++entries;
        auto checked = run("admesh " + quoted(entry.path()));
        EXPECT_EQ(checked.status, 0) << checked.output;
        EXPECT_NE(checked.output.find("Number of parts       :     1"), std::string::npos)
            << entry.path() << checked.output;
        // No backwards edges means that neighbouring triangles agree on which side is outside.
        EXPECT_NE(checked.output.find("Backwards edges       :     0"), std::string::npos)
            << entry.path() << checked.output;
    }
    // One entry per region here: Body in red, Body in green, Lid in blue. The triangle painted
    // blue adds no fourth entry, unlike in the GLB, where paint makes a mesh of its own.
    EXPECT_EQ(entries, 3u);
}

}  // namespace
}  // namespace quillmere::exports
