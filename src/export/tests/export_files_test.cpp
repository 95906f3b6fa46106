/*
 * Checks export naming, the bytes export_files builds, and the whole job from encoded model to
 * files on disk. The first tests call the naming functions and export_files directly and look
 * inside the returned bytes, opening archives with ZipReader. The later ones go through export_job
 * with an encoded model, and the OBJ cases compare a real folder before and after. Naming and
 * library rules are tables whose rows each run as a separate test.
 */
#include "export/export_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "export/default_name.hpp"
#include "model_fixtures.hpp"
#include "tl-formats/zip_reader.hpp"
#include "test-support/scratch.hpp"

namespace quillmere::exports {
namespace {

using namespace testing;

// One case: `name` becomes the test's name, `text` goes in and `stem` must come out.
struct StemRow {
    std::string name;
    std::string text;
    std::string stem;
};
// GoogleTest finds this overload through the row's namespace and prints the name instead of the
// bytes of the struct.
void PrintTo(const StemRow& row, std::ostream* os) { *os << row.name; }

class FileStems : public ::testing::TestWithParam<StemRow> {};

TEST_P(FileStems, KeepWhatAFileNameAllows) {
    EXPECT_EQ(export_file_stem(GetParam().text), GetParam().stem);
}

// The limit of 60 is counted after dropping, so 60 colons and "abc" give "abc". The last row loses
// one full stop and the blanks around it, not both full stops. The literal "\x7f" "b" is split
// because a hex escape would otherwise take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Table, FileStems,
    ::testing::Values(StemRow{"dropped characters and full stop", "Red/Blue: matte.", "RedBlue matte"},
                      StemRow{"only dropped", "<>|?*", "model"},
                      StemRow{"only blanks", "  \t ", "model"},
                      StemRow{"seventy letters", std::string(70, 'a'), std::string(60, 'a')},
                      StemRow{"dropped do not count", std::string(60, ':') + "abc", "abc"},
                      StemRow{"controls", "a\x01\x7f" "b", "ab"},
                      StemRow{"direction marks", "a\u202e" "b\u2066\u200f", "ab"},
                      StemRow{"a line break", "Red\nmatte", "Redmatte"},
                      StemRow{"dots then blanks", " name . . ", "name ."}),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in a test name, and names must differ
        // within the suite, so two rows may not differ by punctuation alone. The cast matters
        // because isalnum is undefined for negative char values, which bytes beyond ASCII can be.
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ExportFormats, ReadOnlyTheExactTexts) {
    for (const char* text : {"bambu", "3mf", "3mf-standard", "stl", "stl-colors", "obj", "glb"})
        EXPECT_TRUE(ExportFormat::deserialize(text)) << text;
    // Near misses in case, a leading blank, a related name and an empty text all get the same
    // sentence.
    for (const char* text : {"STL", "3MF", " glb", "gltf", ""}) {
        auto format = ExportFormat::deserialize(text);
        ASSERT_FALSE(format) << text;
        EXPECT_EQ(format.error(), "Choose 3MF, STL, OBJ or GLB.");
    }
    EXPECT_EQ(format_extension(ExportFormat::stl_colors), "zip");
    EXPECT_EQ(format_label(ExportFormat::glb), "GLB (binary glTF)");
}

// The default name has rules of its own beside those of export_file_stem: "!" is dropped as well,
// and 70 letters are cut to 65 rather than 60. Letters beyond ASCII, underscores and hyphens stay,
// and a name with nothing left becomes "model".
TEST(ExportFormats, DefaultNames) {
    EXPECT_EQ(default_export_name("Gear: Large", ExportFormat::threemf), "Gear Large.3mf");
    EXPECT_EQ(default_export_name("::!!", ExportFormat::threemf_standard), "model.3mf");
    EXPECT_EQ(default_export_name("Bracket", ExportFormat::stl_colors), "Bracket STL per color.zip");
    EXPECT_EQ(default_export_name(" Zahnrad_größe-2 ", ExportFormat::obj), "Zahnrad_größe-2.obj");
    EXPECT_EQ(default_export_name(std::string(70, 'x'), ExportFormat::glb),
              std::string(65, 'x') + ".glb");
}

// Gives the names in stored order, so comparisons pin the order too. EXPECT_TRUE does not leave
// the function, hence the separate return before an archive that failed to open is used.
std::vector<std::string> entry_names(const std::vector<std::uint8_t>& bytes) {
    auto zip = tl::formats::ZipReader::open(bytes);
    EXPECT_TRUE(zip);
    std::vector<std::string> names;
    if (!zip) return names;
    for (std::size_t i = 0; i < zip->entry_count(); ++i) names.push_back(zip->name(i).value_or(""));
    return names;
}

TEST(StlZip, NamesEntriesByObjectAndSlotWithCounters) {
    tl::model::ModelDoc model;
    model.palette = {filament("r", "Red", "#FF0000"), filament("w", "White", "#FFFFFF")};
    model.objects = {{"Box"}};
    model.regions.push_back(region(0, 0, box({0, 0, 0}, {1, 1, 1})));
    model.regions.push_back(region(0, 1, box({2, 0, 0}, {3, 1, 1})));
    // With a single object the entry names carry just the slot number and the colour.
    auto one = export_files(model, ExportFormat::stl_colors, "D", "/tmp/x.zip", nullptr, {});
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(entry_names(one->at(0).bytes), (std::vector<std::string>{"1 Red.stl", "2 White.stl"}));

    // Objects 0, 2 and 3 are all called Box and all use red, so "Box - 1 Red" would occur three
    // times; the second and third take (2) and (3). Object 1 has no region and yields no entry.
    model.objects = {{"Box"}, {"Empty"}, {"Box"}, {"Box"}};
    model.regions.push_back(region(2, 0, box({4, 0, 0}, {5, 1, 1})));
    model.regions.push_back(region(3, 0, box({6, 0, 0}, {7, 1, 1})));
    auto many = export_files(model, ExportFormat::stl_colors, "D", "/tmp/x.zip", nullptr, {});
    ASSERT_TRUE(many) << many.error();
    EXPECT_EQ(entry_names(many->at(0).bytes),
              (std::vector<std::string>{"Box - 1 Red.stl", "Box - 2 White.stl",
                                        "Box - 1 Red (2).stl", "Box - 1 Red (3).stl"}));

    // Objects and palette are still there, but without regions the answer is an error, not an
    // empty archive.
    model.regions.clear();
    auto none = export_files(model, ExportFormat::stl_colors, "D", "/tmp/x.zip", nullptr, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "The model has nothing to export.");
}

TEST(ExportFiles, ObjWritesItsLibraryBesideItAndThreeMfEmbedsThePhoto) {
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Box"}};
    model.regions.push_back(region(0, 0, box({0, 0, 0}, {1, 1, 1})));
    auto obj = export_files(model, ExportFormat::obj, "D", "/out/My part.obj", nullptr, {});
    ASSERT_TRUE(obj) << obj.error();
    ASSERT_EQ(obj->size(), 2u);
    EXPECT_EQ((*obj)[0].path, "/out/My part.obj");
    // The blank becomes an underscore in the library's name, while the OBJ keeps the chosen path.
    EXPECT_EQ((*obj)[1].path, "/out/My_part.mtl");
    // 33 bytes are the first line (12), the mtllib line (19) and "o " (2), each line with its line
    // break.
    EXPECT_EQ(std::string((*obj)[0].bytes.begin(), (*obj)[0].bytes.begin() + 33),
              "# Quillmere\nmtllib My_part.mtl\no ");

    // Not a complete picture: the bytes are expected back exactly as given, so six are enough.
    const std::vector<std::uint8_t> photo{0x89, 'P', 'N', 'G', 1, 2};
    auto package = export_files(model, ExportFormat::threemf, "  Lamp  ", "/out/a.3mf", nullptr, photo);
    ASSERT_TRUE(package) << package.error();
    auto zip = tl::formats::ZipReader::open((*package)[0].bytes).value();
    // Entries are read by position, so this depends on the package's order: the title is in the
    // third entry and the thumbnail in the last. The title also shows that the blanks around the
    // design name are trimmed.
    const auto last = zip.entry_count() - 1;
    EXPECT_EQ(zip.name(last).value_or(""), "Metadata/thumbnail.png");
    EXPECT_EQ(zip.read_entry(last, 1 << 20).value(), photo);
    const auto part = zip.read_entry(2, 1 << 20).value();
    EXPECT_NE(std::string(part.begin(), part.end()).find("<metadata name=\"Title\">Lamp</metadata>"),
              std::string::npos);

    // The fourth argument is null as in the calls above, but here that is refused, since this
    // format needs the choices named in the sentence.
    auto bambu = export_files(model, ExportFormat::bambu, "D", "/out/a.3mf", nullptr, {});
    ASSERT_FALSE(bambu);
    EXPECT_EQ(bambu.error(), "Choose a printer, a process and filaments for the Bambu Studio project.");
}

}  // namespace
}  // namespace quillmere::exports

#include "export/export_job.hpp"

namespace quillmere::exports {
namespace {

TEST(ExportJob, RefusesBadBytesAndAPathWithoutAFolder) {
    ExportJob job;
    job.model_bytes = "not a model";
    job.destination = "/tmp/never.glb";
    auto refused = export_job(job);
    ASSERT_FALSE(refused);
    // Comparing with the decoder's own error shows that the job passes it on unchanged, and keeps
    // the test independent of its wording.
    EXPECT_EQ(refused.error(),
              tl::model::ModelDoc::decode(std::span(
                  reinterpret_cast<const std::uint8_t*>(job.model_bytes.data()), job.model_bytes.size()))
                  .error());

    // A model that decodes is needed now, so that the job gets past the first refusal and reaches
    // the destination.
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Box"}};
    model.regions.push_back(testing::region(0, 0, testing::box({0, 0, 0}, {1, 1, 1})));
    auto bytes = model.encode();
    ASSERT_TRUE(bytes);
    job.model_bytes.assign(bytes->begin(), bytes->end());
    // A bare file name has an empty parent path. Were it accepted, the file would land in the
    // working directory, which is checked at the end.
    job.destination = "bare.glb";
    auto no_folder = export_job(job);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "Choose a destination folder.");
    EXPECT_FALSE(std::filesystem::exists("bare.glb"));
}

// What an OBJ export does beside the chosen file: the library goes to a free name (or to the
// one the replaced export was written with), and the files that were there keep their bytes.
struct LibraryRow {
    const char* name;
    const char* chosen;
    std::vector<std::pair<const char*, const char*>> present;  // name, content ("fifo", "link": special)
    const char* library;  // the name the OBJ refers to and the file written
};
void PrintTo(const LibraryRow& row, std::ostream* os) { *os << row.name; }

// The first line marks the file as ours and the second names its library. It must be defined
// before library_rows, whose initialisation takes pointers into it.
const std::string earlier_obj = "# Quillmere\nmtllib victim.mtl\no Box\n";

// The last three rows settle reuse: victim.mtl is overwritten when the replaced OBJ names it and
// it starts with our first line. If either is missing, the library goes to victim_2.mtl. Anything
// else under the name, even a FIFO or a dangling link, counts as taken.
const LibraryRow library_rows[] = {
    {"a free folder", "victim.obj", {}, "victim.mtl"},
    {"someone's library of that name", "victim.obj", {{"victim.mtl", "newmtl mine\n"}}, "victim_2.mtl"},
    {"the name with underscores is taken", "my model.obj", {{"my_model.mtl", "newmtl mine\n"}}, "my_model_2.mtl"},
    {"two names taken", "victim.obj", {{"victim.mtl", "a"}, {"victim_2.mtl", "b"}}, "victim_3.mtl"},
    {"a FIFO of that name", "victim.obj", {{"victim.mtl", "fifo"}}, "victim_2.mtl"},
    {"a dangling link of that name", "victim.obj", {{"victim.mtl", "link"}}, "victim_2.mtl"},
    {"the replaced export's own library", "victim.obj",
     {{"victim.obj", earlier_obj.c_str()}, {"victim.mtl", "# Quillmere\n\nnewmtl Main\n"}}, "victim.mtl"},
    {"a replaced OBJ that names a library not ours", "victim.obj",
     {{"victim.obj", earlier_obj.c_str()}, {"victim.mtl", "newmtl mine\n"}}, "victim_2.mtl"},
    {"an OBJ of another program beside our library", "victim.obj",
     {{"victim.obj", "o Box\n"}, {"victim.mtl", "# Quillmere\n"}}, "victim_2.mtl"},
};

// The folder is removed in the destructor, which also runs after a failed ASSERT has left the test
// body.
struct ObjLibraries : ::testing::TestWithParam<LibraryRow> {
    std::filesystem::path folder = qm::testing::scratch_folder("export-obj");
    ~ObjLibraries() override { std::filesystem::remove_all(folder); }
};

TEST_P(ObjLibraries, NeverReplaceAFileTheUserDidNotChoose) {
    namespace fs = std::filesystem;
    // A file that cannot be opened reads as empty text, so the content checks below then fail.
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const auto& [name, content] : GetParam().present) {
        // The link's target does not exist, so a check that follows links, as fs::exists does,
        // would call the name free.
        if (std::string_view(content) == "fifo") ASSERT_EQ(::mkfifo((folder / name).c_str(), 0644), 0);
        else if (std::string_view(content) == "link") fs::create_symlink(folder / "nowhere", folder / name);
        else std::ofstream(folder / name, std::ios::binary) << content;
    }
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Box"}};
    model.regions.push_back(region(0, 0, box({0, 0, 0}, {1, 1, 1})));
    ExportJob job;
    auto bytes = model.encode().value();
    job.model_bytes.assign(bytes.begin(), bytes.end());
    job.format = ExportFormat::obj;
    job.destination = folder / GetParam().chosen;
    auto written = export_job(job);
    ASSERT_TRUE(written) << written.error();
    // The order matters: the chosen file comes first, then its library.
    EXPECT_EQ(*written, (std::vector<std::string>{job.destination.string(), (folder / GetParam().library).string()}));
    EXPECT_TRUE(read(job.destination).starts_with("# Quillmere\nmtllib " + std::string(GetParam().library) + "\n"));
    EXPECT_TRUE(read(folder / GetParam().library).starts_with("# Quillmere\n\nnewmtl "));
    for (const auto& [name, content] : GetParam().present) {
        // These two may be rewritten by the export. Converting to string_view compares the
        // characters; two plain pointers would be compared by address.
        if (name == std::string_view(GetParam().chosen) || name == std::string_view(GetParam().library)) continue;
        // Special files are checked by type and not read, since opening a FIFO for reading waits
        // for a writer.
        if (std::string_view(content) == "fifo") EXPECT_TRUE(fs::is_fifo(folder / name));
        else if (std::string_view(content) == "link") EXPECT_TRUE(fs::is_symlink(folder / name));
        else EXPECT_EQ(read(folder / name), content) << name;
    }
    // Nothing whose name starts with a dot may be left in the folder once the job has answered.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}
INSTANTIATE_TEST_SUITE_P(Table, ObjLibraries, ::testing::ValuesIn(library_rows));

}  // namespace
}  // namespace quillmere::exports
