// Debian's real STL and OBJ files (gathered by scripts/formats-corpus): each is read or refused
// with a sentence, and what is read agrees with an independent reading of the same bytes.
#include <filesystem>
#include "test-support/missing.hpp"
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "tl-formats/obj.hpp"
#include "tl-formats/stl.hpp"
#include "tools.hpp"

namespace tl::formats {
namespace {

namespace fs = std::filesystem;

const fs::path corpus = fs::path(QM_SOURCE_DIR) / "build/corpus/formats";

// What the reference script reports for one file. When exact is false, triangles is just an upper
// limit. The bounds hold the three minima, then the three maxima.
struct Reference {
    std::size_t triangles = 0;
    bool exact = true;
    long vertices = -1;
    double bounds[6] = {};
};

// Runs the script over a folder and maps each file name to its figures. The tests look files up by
// bare name, so the script has to print names without a directory.
std::map<std::string, Reference> reference_of(const fs::path& dir) {
    std::map<std::string, Reference> out;
    std::string text;
    const std::string script = (fs::path(QM_SOURCE_DIR) / "libs/tl-formats/tests/corpus_reference.py").string();
    testing::run(dir, "python3 '" + script + "' *.stl *.STL *.obj 2>/dev/null", &text);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        Reference r;
        int exact = 0;
        // A line without a name and three numbers is passed over, so that file is absent from the
        // map. The tests decide what absence means.
        if (!(words >> name >> r.triangles >> exact >> r.vertices)) continue;
        r.exact = exact != 0;
        // Bounds that the line does not give stay 0.
        for (double& b : r.bounds) words >> b;
        out[name] = r;
    }
    return out;
}

MtlLoader beside(const fs::path& dir) {
    // Captures the folder by value, because the loader outlives this call and a reference could
    // dangle.
    return [dir](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        const fs::path p = dir / std::string(name);
        // A missing material file is an ordinary case, reported as no value instead of an error.
        if (!fs::is_regular_file(p)) return std::nullopt;
        return testing::read_file(p);
    };
}

// Lists matching files directly in the folder, not in its subfolders. Extensions are compared in
// lower case, so .STL matches ".stl", and the wanted ones must be given that way.
std::vector<fs::path> files(const fs::path& dir, std::initializer_list<std::string_view> extensions) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        // tolower is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast through unsigned char.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto want : extensions)
            if (ext == want) out.push_back(e.path());
    }
    // Directory order is unspecified, so sorting keeps the run and its traces in a fixed order.
    std::sort(out.begin(), out.end());
    return out;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(corpus)) QM_SKIP_MISSING() << "no corpus: run scripts/formats-corpus to gather it";
    }
};

TEST_F(Corpus, StlFilesAgreeWithTheReference) {
    const auto reference = reference_of(corpus / "STL");
    std::size_t read = 0;
    for (const fs::path& path : files(corpus / "STL", {".stl"})) {
        SCOPED_TRACE(path.filename().string());
        const auto mesh = read_stl(testing::read_file(path));
        const auto it = reference.find(path.filename().string());
        // Unlike the OBJ test, a file that the reference lacks is a failure here.
        ASSERT_NE(it, reference.end());
        const Reference& r = it->second;
        // A tetrahedron, with 4 triangles, is the smallest closed solid, so a refusal is accepted
        // for 3 or fewer.
        if (!mesh) {
            // Refused with a sentence only when the reference also finds no solid.
            EXPECT_LT(r.triangles, 4u) << mesh.error();
            EXPECT_FALSE(mesh.error().empty());
            continue;
        }
        ++read;
        EXPECT_TRUE(testing::holds_reader_invariants(testing::stl_model(*mesh)));
        EXPECT_EQ(mesh->triangles.size(), r.triangles);
        EXPECT_EQ(static_cast<long>(mesh->vertices.size()), r.vertices);
        const auto b = mesh->bounds();
        ASSERT_TRUE(b.has_value());
        for (int i = 0; i < 3; ++i) {
            // Compared without tolerance: both readings must reach the same limits from the same
            // bytes.
            EXPECT_EQ(b->min[i], r.bounds[i]);
            EXPECT_EQ(b->max[i], r.bounds[3 + i]);
        }
    }
    // Guards against passing with nothing compared, as an empty folder or a reader that refused
    // everything would otherwise do.
    EXPECT_GE(read, 5u);
}

// Adds up the triangles over the parts of all objects, so the total does not depend on how a model
// is divided.
std::size_t triangles(const ImportedModel& m) {
    std::size_t n = 0;
    for (const auto& o : m.objects)
        for (const auto& p : o.parts) n += p.mesh.triangles.size();
    return n;
}

TEST_F(Corpus, ObjFilesAgreeWithTheReference) {
    for (const char* folder : {"OBJ", "invalid"}) {
        const auto reference = reference_of(corpus / folder);
        for (const fs::path& path : files(corpus / folder, {".obj"})) {
            SCOPED_TRACE(path.filename().string());
            const auto model = read_obj(testing::read_file(path), beside(path.parent_path()));
            // A refusal is accepted in both folders as long as it says why. The reference is not
            // consulted for it.
            if (!model) {
                EXPECT_FALSE(model.error().empty());
                continue;
            }
            EXPECT_TRUE(testing::holds_reader_invariants(*model));
            const auto it = reference.find(path.filename().string());
            if (it == reference.end()) continue;  // the reference could not read it
            const Reference& r = it->second;
            if (r.exact) {
                EXPECT_EQ(triangles(*model), r.triangles);
            } else {
                // For an inexact reference the reader may drop triangles but must not add any.
                EXPECT_LE(triangles(*model), r.triangles);
            }
        }
    }
}

// Reads the original and assimp's export of the same name and expects the same triangle count and,
// where comparable, the same colours.
TEST_F(Corpus, AssimpExportsReadBackAlike) {
    const fs::path exported = corpus / "exported";
    std::size_t compared = 0;
    std::size_t coloured = 0;
    for (const fs::path& path : files(exported, {".obj"})) {
        SCOPED_TRACE(path.filename().string());
        const fs::path original = corpus / "OBJ" / path.filename();
        const auto ours = read_obj(testing::read_file(original), beside(original.parent_path()));
        const auto theirs = read_obj(testing::read_file(path), beside(exported));
        // Both must be read or both refused, so checking one of them below is enough.
        ASSERT_EQ(ours.has_value(), theirs.has_value());
        if (!ours) continue;
        ++compared;
        EXPECT_TRUE(testing::holds_reader_invariants(*theirs));
        EXPECT_EQ(triangles(*theirs), triangles(*ours));
        // assimp writes a material of its own for every material it lacks (a grey default,
        // or white where Kd is missing), so colours are compared only where the original's
        // materials are all defined with their colours.
        const bool placeholders = std::any_of(ours->notes.begin(), ours->notes.end(), [](const std::string& n) {
            // Tied to the wording of the reader's note: if that text changes, models with
            // placeholder colours would be compared too.
            return n.find("placeholder colors") != std::string::npos;
        });
        if (placeholders || ours->palette.empty()) continue;
        ++coloured;
        std::vector<std::string> a, b;
        for (const auto& f : ours->palette) a.push_back(f.color);
        for (const auto& f : theirs->palette) b.push_back(f.color);
        // Palette order may differ between the two files, so both lists are sorted. Repeated
        // colours still count, as duplicates are kept.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(b, a);
    }
    // Minimum counts keep the test from passing when few files were read or the colour check was
    // skipped for nearly all.
    EXPECT_GE(compared, 3u);
    EXPECT_GE(coloured, 2u);
}

}  // namespace
}  // namespace tl::formats
