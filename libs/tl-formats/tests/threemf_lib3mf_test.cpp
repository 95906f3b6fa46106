// Our 3MF reader beside lib3mf, the 3MF Consortium's library (a test oracle only, run as the
// lib3mf-check program): build items, triangles per item and each triangle's colour, on
// packages written here and on the slicer-style fixtures. lib3mf refuses some files that our
// reader accepts; those rows say so.
#include <sstream>
#include "test-support/missing.hpp"
#include <string>

#include <gtest/gtest.h>

#include "slicer_packages.hpp"
#include "threemf_fixture.hpp"
#include "tl-formats/threemf.hpp"
#include "tools.hpp"

namespace tl::formats {
namespace {

using namespace testing;

struct OracleCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
    bool lib3mf_accepts = true;
    // lib3mf 1.8 reads a triangle's p1 only together with its own pid; we take the object's pid
    // for it. Rows that rely on that differ on purpose.
    bool colours_agree = true;
};
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

// Per build item: the colours of its triangles in order ("-" for none).
using Reading = std::vector<std::vector<std::string>>;

Reading ours(const ImportedModel& m) {
    Reading out;
    for (const auto& o : m.objects) {
        auto& item = out.emplace_back();
        for (const auto& p : o.parts) {
            for (std::size_t t = 0; t < p.mesh.triangles.size(); ++t) {
                std::optional<std::uint16_t> index = p.filament;
                if (p.paint && (*p.paint)[t] != unpainted) index = (*p.paint)[t];
                item.push_back(index ? m.palette[*index].color.substr(1) : "-");
            }
        }
    }
    return out;
}

std::string colours_attr(std::size_t i) { return fmt::format(R"(pid="1" p1="{}")", i % 3); }

std::vector<std::uint8_t> base_materials(const std::string& third) {
    return package(model(R"(<basematerials id="1"><base name="A" displaycolor="#102030"/>)"
                         R"(<base name="B" displaycolor="#405060"/><base name="C" displaycolor="#708090"/></basematerials>)" +
                             object(2, strip_mesh(4, [&](std::size_t i) { return i == 2 ? third : std::string(); }),
                                    R"(pid="1" pindex="1")"),
                         item(2)));
}

class Lib3mf : public ::testing::TestWithParam<OracleCase> {};
TEST_P(Lib3mf, AgreesWithOurReading) {
#ifndef QM_LIB3MF_CHECK
    QM_SKIP_MISSING() << "lib3mf-dev is not installed";
#else
    Scratch scratch;
    write_file(scratch / "in.3mf", GetParam().bytes());
    std::string output;
    const int status = run(scratch.dir(), std::string("'") + QM_LIB3MF_CHECK + "' in.3mf", &output);
    ASSERT_EQ(status == 0, GetParam().lib3mf_accepts) << output;
    const auto result = read_3mf(read_file(scratch / "in.3mf"));
    ASSERT_TRUE(result.has_value()) << result.error();
    if (!GetParam().lib3mf_accepts) return;
    Reading theirs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("item ")) theirs.emplace_back();
        else if (!theirs.empty()) theirs.back().push_back(line);
    }
    if (GetParam().colours_agree) {
        EXPECT_EQ(ours(*result), theirs);
    } else {
        EXPECT_NE(ours(*result), theirs);
        ASSERT_EQ(ours(*result).size(), theirs.size());
        for (std::size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(ours(*result)[i].size(), theirs[i].size());
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lib3mf,
    ::testing::Values(
        OracleCase{"plain", [] { return simple(5); }},
        OracleCase{"colour_group_per_triangle",
                   [] {
                       return package(model(R"(<m:colorgroup id="1"><m:color color="#FF0000"/><m:color color="#00FF00"/>)"
                                            R"(<m:color color="#0000FFFF"/></m:colorgroup>)" +
                                                object(1, strip_mesh(7, colours_attr)),
                                            item(1)));
                   }},
        // Resource ids are shared by objects and property groups in lib3mf, so they differ here.
        OracleCase{"base_materials_and_object_default",
                   [] { return base_materials(R"(pid="1" p1="0")"); }},
        OracleCase{"p1_without_pid", [] { return base_materials(R"(p1="0")"); }, true, false},
        OracleCase{"components_and_two_items",
                   [] {
                       return package(model(R"(<m:colorgroup id="1"><m:color color="#FF0000"/><m:color color="#00FF00"/>)"
                                            R"(<m:color color="#0000FF"/></m:colorgroup>)" +
                                                object(1, strip_mesh(3, colours_attr)) + object(2, strip_mesh(2)) +
                                                object(3, R"(<components><component objectid="1"/><component objectid="2" )"
                                                          R"(transform="1 0 0 0 1 0 0 0 1 10 0 0"/></components>)"),
                                            item(3) + item(1, R"(transform="1 0 0 0 1 0 0 0 1 0 10 0")")));
                   }},
        // Corners repeated within a triangle: lib3mf refuses the file, we leave the triangle out.
        OracleCase{"repeated_corners",
                   [] {
                       return package(model(object(1, R"(<mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/>)"
                                                      R"(<vertex x="0" y="1" z="0"/></vertices><triangles><triangle v1="0" v2="1" v3="2"/>)"
                                                      R"(<triangle v1="0" v2="0" v3="1"/></triangles></mesh>)"),
                                            item(1)));
                   },
                   false}),
    [](const auto& info) { return info.param.name; });

// The slicer-style packages of threemf_fixtures.py. Their colours live in the slicers' settings
// parts and paint attributes, which lib3mf does not read, so the build items and the triangles
// each places are compared.
struct SlicerCase {
    std::string file;
    bool lib3mf_accepts = true;
    // Triangles of volumes that are not printed (modifiers): lib3mf places them as mesh like any
    // other, we leave them out.
    std::size_t left_out = 0;
};
void PrintTo(const SlicerCase& c, std::ostream* os) { *os << c.file; }

class Lib3mfOnSlicerFixtures : public SlicerPackages, public ::testing::WithParamInterface<SlicerCase> {};

TEST_P(Lib3mfOnSlicerFixtures, AgreesOnItemsAndTriangles) {
#ifndef QM_LIB3MF_CHECK
    QM_SKIP_MISSING() << "lib3mf-dev is not installed";
#else
    const std::string& file = GetParam().file;
    std::string output;
    const int status = run(scratch_->dir(), std::string("'") + QM_LIB3MF_CHECK + "' '" + file + "'", &output);
    ASSERT_EQ(status == 0, GetParam().lib3mf_accepts) << output;
    const auto result = read_3mf(read_file(*scratch_ / file));
    ASSERT_TRUE(result.has_value()) << result.error();
    if (!GetParam().lib3mf_accepts) return;

    std::vector<std::size_t> theirs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("item ")) theirs.push_back(std::stoul(line.substr(5)));
    std::vector<std::size_t> placed;
    std::size_t ours_total = 0, theirs_total = 0;
    for (const auto& object : result->objects) {
        auto& n = placed.emplace_back();
        for (const auto& part : object.parts) n += part.mesh.triangles.size();
        ours_total += n;
    }
    for (std::size_t n : theirs) theirs_total += n;
    EXPECT_EQ(placed.size(), theirs.size());
    EXPECT_EQ(ours_total + GetParam().left_out, theirs_total);
    if (GetParam().left_out == 0) {
        EXPECT_EQ(placed, theirs);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lib3mfOnSlicerFixtures,
    ::testing::Values(
        // lib3mf refuses the Bambu Studio- and OrcaSlicer-style packages and the one spread over
        // model parts by production paths; we read them.
        SlicerCase{"bambu_assembly.3mf", false}, SlicerCase{"orca_assembly.3mf", false},
        SlicerCase{"production_parts.3mf", false},
        // The middle of the three volumes is a modifier.
        SlicerCase{"prusa_ranges.3mf", true, 12}),
    [](const auto& info) {
        std::string name = info.param.file.substr(0, info.param.file.find('.'));
        return name;
    });

}  // namespace
}  // namespace tl::formats
