// Real-world meshes through the repair: the STL and OFF files of Debian's assimp-testmodels and
// libcgal-demo, gathered into build/corpus/repair by scripts/repair-corpus (skipped when that
// folder is missing). Every mesh must come back as a closed solid or be refused with one of
// the repair's sentences; none may crash.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "mesh_support.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    // Binary mode keeps the length as it is on disk, which read_stl compares with the triangle
    // count.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// STL, binary when the length matches the triangle count in the header, else ASCII; every
// triangle with corners of its own, as the file stores them.
std::optional<model::Mesh> read_stl(const std::string& bytes) {
    model::Mesh mesh;
    if (bytes.size() >= 84) {
        std::uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        // A record takes 50 bytes: a normal of 12, three corners of 12 each and 2 more, so 12
        // triangles make 84 + 600 = 684 bytes. The length decides because a binary header may also
        // begin with "solid". The cast keeps the product from wrapping in 32 bits.
        if (bytes.size() == 84 + std::size_t(count) * 50) {
            for (std::uint32_t t = 0; t < count; ++t) {
                // The final 12 steps over the stored normal to the first corner.
                const char* at = bytes.data() + 84 + std::size_t(t) * 50 + 12;
                const auto base = std::uint32_t(mesh.vertices.size());
                for (int c = 0; c < 3; ++c) {
                    model::Vertex v;
                    std::memcpy(v.data(), at + c * 12, 12);
                    mesh.vertices.push_back(v);
                }
                mesh.triangles.push_back({base, base + 1, base + 2});
            }
            return mesh;
        }
    }
    std::istringstream in(bytes);
    std::string word;
    std::vector<model::Vertex> corners;
    // Keeps the three numbers after each "vertex" and passes over other words. A text without that
    // word gives an empty mesh, not nullopt, and is left for repair_mesh to judge.
    while (in >> word) {
        if (word != "vertex") continue;
        model::Vertex v;
        if (!(in >> v[0] >> v[1] >> v[2])) return std::nullopt;
        corners.push_back(v);
    }
    if (corners.size() % 3 != 0) return std::nullopt;
    mesh.vertices = corners;
    // Written as i + 2 < size because size - 2 would wrap around for an empty list.
    for (std::uint32_t i = 0; i + 2 < corners.size(); i += 3) mesh.triangles.push_back({i, i + 1, i + 2});
    return mesh;
}

// OFF: a header word ending in "OFF", the counts, the vertices, then faces as fans; comments
// after '#'. None when the text does not hold what it announces.
std::optional<model::Mesh> read_off(const std::string& bytes) {
    std::string text;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        // Without a '#', find gives npos and substr keeps the whole line. The line break is put
        // back because vertices are read row by row.
        text += line.substr(0, line.find('#'));
        text += '\n';
    }
    std::istringstream in(text);
    std::string header;
    if (!(in >> header) || header.size() < 3 || header.substr(header.size() - 3) != "OFF")
        return std::nullopt;
    std::size_t nv = 0, nf = 0, ne = 0;
    // The caps stop a false count from driving the loops below.
    if (!(in >> nv >> nf >> ne) || nv > 50'000'000 || nf > 50'000'000) return std::nullopt;
    const bool coloured = header.find('C') != std::string::npos;
    const bool normals = header.find('N') != std::string::npos;
    model::Mesh mesh;
    std::string rest;
    std::getline(in, rest);
    for (std::size_t v = 0; v < nv; ++v) {
        std::string line;
        // Skips blank rows, including those that held just a comment. If the text ends here, the
        // row has no numbers and the read below fails.
        while (std::getline(in, line) && line.find_first_not_of(" \t\r") == std::string::npos) {
        }
        std::istringstream row(line);
        model::Vertex p;
        if (!(row >> p[0] >> p[1] >> p[2])) return std::nullopt;
        (void)coloured;
        (void)normals;
        mesh.vertices.push_back(p);
    }
    for (std::size_t f = 0; f < nf; ++f) {
        std::size_t k = 0;
        // The size is checked before the vector is allocated.
        if (!(in >> k) || k > 1'000'000) return std::nullopt;
        std::vector<std::uint32_t> face(k);
        for (auto& i : face)
            if (!(in >> i)) return std::nullopt;
        std::getline(in, rest);  // colours after the indices
        // Fans out from the first corner: face 0 1 2 3 gives (0, 1, 2) and (0, 2, 3), and fewer
        // than three corners give nothing. Indices are not compared with nv here; the refusals
        // include a sentence for missing vertices.
        for (std::size_t i = 1; i + 1 < k; ++i) mesh.triangles.push_back({face[0], face[i], face[i + 1]});
    }
    return mesh;
}

// Errors are compared with these as whole strings, so a reworded refusal has to be changed here
// too.
const std::vector<std::string> refusals{
    "the imported model refers to missing vertices",
    "the imported model has coordinates that aren't numbers",
    "the imported model is flat or empty",
    "this STL could not be turned into a solid; repair it in your modeling tool and try again",
    "the model is empty or exceeds the triangle budget",
    "the mesh is outside the modeling limits",
    "the result has no positive volume",
};

TEST(RepairCorpus, EveryMeshIsRepairedOrRefusedWithASentence) {
    const fs::path root = fs::path(QM_SOURCE_DIR) / "build/corpus/repair";
    if (!fs::exists(root)) {
        // A CI run gathers the corpus first, so its absence there is a broken set-up.
        const char* ci = std::getenv("CI");
        if (ci && std::string_view(ci) == "true") FAIL() << "the repair corpus was not gathered";
        QM_SKIP_MISSING() << "run scripts/repair-corpus to gather the corpus";
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified; sorting lets the logs of two runs be compared.
    std::sort(files.begin(), files.end());
    std::size_t repaired = 0, refused = 0, unreadable = 0;
    for (const fs::path& path : files) {
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        const std::string bytes = read_file(path);
        // The extension is in lower case by now, so .OFF counts as well. Files with other
        // extensions are read as STL.
        const auto mesh = extension == ".off" ? read_off(bytes) : read_stl(bytes);
        if (!mesh) {
            ++unreadable;
            std::cout << path.filename().string() << ": unreadable\n";
            continue;
        }
        const CancelToken token = running_token();
        auto result = repair_mesh(*mesh, token);
        std::cout << path.filename().string() << " (" << mesh->triangles.size() << "): ";
        if (!result) {
            ++refused;
            std::cout << result.error() << "\n";
            EXPECT_NE(std::find(refusals.begin(), refusals.end(), result.error()), refusals.end())
                << path << ": " << result.error();
            continue;
        }
        ++repaired;
        std::cout << result->mesh.triangles.size() << " triangles";
        for (const auto& w : result->report.warnings) std::cout << " | " << w;
        std::cout << "\n";
        // A new solid is built from the returned vertices and triangles, so the checks cover what
        // a caller receives.
        RawMesh raw;
        for (const auto& v : result->mesh.vertices) raw.positions.push_back({v[0], v[1], v[2]});
        raw.triangles = result->mesh.triangles;
        EXPECT_EQ(solid_of(raw).status(), solid::Status::NoError) << path;
        EXPECT_GT(result->mesh.volume(), 0) << path;
    }
    std::cout << "repaired " << repaired << ", refused " << refused << ", unreadable "
              << unreadable << " of " << files.size() << "\n";
    // Unreadable files count in the total too: of 101 files, 51 must be repaired. An empty folder
    // fails, since 0 > 0 is false.
    EXPECT_GT(repaired, files.size() / 2);
}

}  // namespace
}  // namespace tl::kernel::tests
