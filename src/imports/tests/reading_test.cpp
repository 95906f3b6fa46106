// Reading picked files: the extension, the caps, files that are not regular, the material
// libraries beside an OBJ file, and whether a kept reading is still current.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "fixtures.hpp"
#include "imports/reading.hpp"
#include "test-support/scratch.hpp"
#include "tl-formats/stl.hpp"

namespace quillmere::imports {
namespace {

using testing::box;

// All rows of ReadModelFile pass the same word, "read", so each row makes a file name no other row
// uses. mkfifo and create_symlink also fail on a name that already exists, so those rows need a
// folder without leftovers from an earlier run.
fs::path fresh_folder(std::string_view what) {
    return qm::testing::scratch_folder("imports-" + std::string(what));
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// can be read back at once. Opening truncates, so a second call on the same path replaces the
// contents.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A valid STL of a box with an edge of 10. Rows also store it under other extensions, so that a
// refusal there can only come from the name and not from the contents.
std::string stl_bytes() {
    auto bytes = tl::formats::write_stl(box(0, 0, 0, 10));
    return {bytes.begin(), bytes.end()};
}

// A file of `size` bytes that takes no room on disk.
void sparse_file(const fs::path& path, std::uint64_t size) {
    // resize_file needs a file that exists, so an empty one is made first. The stretch added by
    // the resize reads as zeros.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

struct ReadRow {
    std::string name;
    // Runs inside the test body rather than at registration, so a row's file exists only once that
    // row runs. It returns the path to read, which for the missing file is never created.
    std::function<fs::path(const fs::path& folder)> make;
    std::string expected;  // the sentence, or "" for a model read
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

class ReadModelFile : public ::testing::TestWithParam<ReadRow> {};

// An empty sentence in the row means the read must succeed, with the path handed back as given and
// a stamp that holds the size on disk. The ASSERT lines stop the test before an empty result is
// dereferenced.
TEST_P(ReadModelFile, AnswersTheRowsOutcome) {
    const fs::path folder = fresh_folder("read");
    const fs::path path = GetParam().make(folder);
    auto read = read_model_file(path);
    if (GetParam().expected.empty()) {
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->path, path);
        ASSERT_TRUE(read->stamp.has_value());
        EXPECT_EQ(read->stamp->size, fs::file_size(path));
    } else {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), GetParam().expected);
    }
}

// 96 letters and the four of ".stl" make 100 characters, more than the 80 a message shows. The row
// that uses it proves that the shortening touches the shown name only, and that the file is still
// opened by its full name.
const std::string name100 = std::string(96, 'n') + ".stl";

INSTANTIATE_TEST_SUITE_P(
    Files, ReadModelFile,
    ::testing::Values(
        ReadRow{"UpperCaseStl",
                [](const fs::path& f) { write_file(f / "Model.STL", stl_bytes()); return f / "Model.STL"; },
                ""},
        ReadRow{"StepFile",
                [](const fs::path& f) { write_file(f / "model.stp", stl_bytes()); return f / "model.stp"; },
                "model.stp: Quillmere imports STL, 3MF and OBJ files."},
        ReadRow{"NoExtension",
                [](const fs::path& f) { write_file(f / "model", stl_bytes()); return f / "model"; },
                "model: Quillmere imports STL, 3MF and OBJ files."},
        ReadRow{"OnlyALeadingDot",
                [](const fs::path& f) { write_file(f / ".stl", stl_bytes()); return f / ".stl"; },
                ".stl: Quillmere imports STL, 3MF and OBJ files."},
        ReadRow{"Missing", [](const fs::path& f) { return f / "missing.stp"; },
                "Could not open missing.stp: No such file or directory"},
        ReadRow{"Folder",
                [](const fs::path& f) { fs::create_directory(f / "dir.stl"); return f / "dir.stl"; },
                "Could not read dir.stl: Is a directory"},
        ReadRow{"Fifo",
                [](const fs::path& f) {
                    // Opening a FIFO for reading normally blocks until a writer comes, and none
                    // ever does here. A reader that opened it that way would hang this row instead
                    // of failing it.
                    EXPECT_EQ(::mkfifo((f / "pipe.obj").c_str(), 0600), 0);
                    return f / "pipe.obj";
                },
                "Could not read pipe.obj: it isn't a regular file"},
        ReadRow{"LinkToTheZeroDevice",
                [](const fs::path& f) {
                    // The link's name looks like a model, but its target never reaches an end. The
                    // kind of file must therefore be judged on what the link leads to, before a
                    // read to the end is tried.
                    fs::create_symlink("/dev/zero", f / "zero.stl");
                    return f / "zero.stl";
                },
                "Could not read zero.stl: it isn't a regular file"},
        ReadRow{"JustOverTheCap",
                [](const fs::path& f) { sparse_file(f / "big.stl", 400'000'001); return f / "big.stl"; },
                "big.stl is larger than 400 MB."},
        // The size is refused before the extension is looked at.
        ReadRow{"OverTheCapWithAnotherExtension",
                [](const fs::path& f) { sparse_file(f / "big.zip", 400'000'001); return f / "big.zip"; },
                "big.zip is larger than 400 MB."},
        // Read whole, then refused by the STL reader: zeros are neither STL form.
        ReadRow{"ExactlyTheCap",
                [](const fs::path& f) { sparse_file(f / "full.stl", 400'000'000); return f / "full.stl"; },
                "This isn't a readable STL file (neither binary nor ASCII STL)."},
        ReadRow{"ALongName",
                [](const fs::path& f) { write_file(f / name100, stl_bytes()); return f / name100; },
                ""}),
    [](const auto& info) { return info.param.name; });

// The 80 letters use up the whole allowance, so "é.step" is gone from the message, yet the file is
// still refused as a STEP file: the extension comes from the full path, not from the shortened
// name.
TEST(ReadModelFile, MessagesCutTheDisplayNameTo80CodePoints) {
    const fs::path folder = fresh_folder("names");
    const std::string name = std::string(80, 'a') + "é.step";
    write_file(folder / name, "x");
    EXPECT_EQ(read_model_file(folder / name).error(),
              std::string(80, 'a') + ": Quillmere imports STL, 3MF and OBJ files.");
    // A path whose last component is missing or is ".." has no usable name, so "model" stands in
    // for it.
    EXPECT_EQ(display_name(fs::path("/")), "model");
    EXPECT_EQ(display_name(fs::path("a/..")), "model");
    // The cut counts code points, not bytes: 79 letters and one "é" are 80 code points but 81
    // bytes, and the two-byte letter is not split.
    EXPECT_EQ(display_name(fs::path(std::string(79, 'a') + "ééé")), std::string(79, 'a') + "é");
    // The byte FF can't occur in UTF-8 and is replaced by U+FFFD, the three bytes EF BF BD, so
    // messages stay valid text.
    EXPECT_EQ(display_name(fs::path("bad\xff.stl")), "bad\xEF\xBF\xBD.stl");
    // Only the last extension comes off the stem, whose letter case is kept, while the extension
    // itself is lowered for comparing.
    EXPECT_EQ(file_stem(fs::path("/x/Lid.Part.3MF")), "Lid.Part");
    EXPECT_EQ(lower_extension(fs::path("/x/Lid.Part.3MF")), "3mf");
}

TEST(MaterialLibrary, IsLookedUpByItsLastNameInTheObjFilesFolder) {
    const fs::path folder = fresh_folder("mtl");
    const fs::path obj = folder / "model.obj";
    write_file(obj, "");
    write_file(folder / "colors.mtl", "newmtl red\nKd 1 0 0\n");
    fs::create_directory(folder / "dir.mtl");
    // One byte over the cap is treated like a missing library, while exactly the cap is still
    // read, so the limit itself is allowed.
    sparse_file(folder / "huge.mtl", max_material_library_bytes + 1);
    sparse_file(folder / "edge.mtl", max_material_library_bytes);

    // Turns an absent library into a word that none of the files contains, so one string
    // comparison covers both outcomes.
    auto text = [](const std::optional<std::vector<std::uint8_t>>& bytes) {
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
    };
    EXPECT_EQ(text(load_material_library(obj, "  colors.mtl ")), "newmtl red\nKd 1 0 0\n");
    // The folder in the reference is dropped and "colors.mtl" is looked for beside the OBJ file,
    // so a reference can't lead out of that folder. The next line shows that a backslash separates
    // folders too, although it is an ordinary character in a POSIX file name.
    EXPECT_EQ(text(load_material_library(obj, "../elsewhere/colors.mtl")), "newmtl red\nKd 1 0 0\n");
    EXPECT_EQ(text(load_material_library(obj, "C:\\models\\colors.mtl")), "newmtl red\nKd 1 0 0\n");
    EXPECT_EQ(text(load_material_library(obj, "dir.mtl")), "(missing)");
    EXPECT_EQ(text(load_material_library(obj, "huge.mtl")), "(missing)");
    EXPECT_EQ(load_material_library(obj, "edge.mtl")->size(), max_material_library_bytes);
    EXPECT_EQ(text(load_material_library(obj, "nothing.mtl")), "(missing)");
    // Trimming leaves no name at all, which must count as missing rather than as the folder
    // itself.
    EXPECT_EQ(text(load_material_library(obj, "  ")), "(missing)");
    EXPECT_EQ(text(load_material_library(fs::path("model.obj"), "colors.mtl")), "(missing)");
}

// The OBJ file names "lib/cube.mtl" but the library lies right beside it, so the colour only
// arrives if read_model_file resolves libraries by their last name. Kd 1 0 0 is full red, hence
// #FF0000.
TEST(MaterialLibrary, GivesTheObjReaderItsColours) {
    const fs::path folder = fresh_folder("mtl-read");
    write_file(folder / "cube.obj",
               "mtllib lib/cube.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nusemtl red\n"
               "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    write_file(folder / "cube.mtl", "newmtl red\nKd 1 0 0\n");
    auto read = read_model_file(folder / "cube.obj");
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->model.palette.size(), 1u);
    EXPECT_EQ(read->model.palette[0].color, "#FF0000");
}

TEST(LoadedImport, IsCurrentOnlyWhileTheFileKeepsItsStamp) {
    const fs::path folder = fresh_folder("current");
    const fs::path path = folder / "a.stl";
    write_file(path, stl_bytes());
    auto read = read_model_file(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read->is_current(path));
    // Paths are compared as given, component by component.
    EXPECT_FALSE(read->is_current(folder / ".." / folder.filename() / "a.stl"));
    EXPECT_FALSE(read->is_current(folder / "b.stl"));

    // The same size, written again within the same second.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    // Moves the modification time by one nanosecond and leaves the seconds and the size alone. The
    // remainder keeps the value in the range utimensat accepts: 999,999,999 wraps to 0, which
    // still differs from the old time.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_FALSE(read->is_current(path));

    auto again = read_model_file(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->is_current(path));
    // One byte longer than what was read, so the size in the stamp no longer matches.
    write_file(path, stl_bytes() + "x");
    EXPECT_FALSE(again->is_current(path));

    // Without a stamp there is nothing to compare, so the reading counts as outdated even for its
    // own path.
    LoadedImport unstamped{.stamp = std::nullopt, .path = path, .model = {}};
    EXPECT_FALSE(unstamped.is_current(path));
}

}  // namespace
}  // namespace quillmere::imports
