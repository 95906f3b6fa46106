// The 3MF package: size, entry and name checks, the declared-size and byte budgets, the main
// model part's lookup, and the sentences that refuse a file.
#include <cstring>
#include <sys/mman.h>
#include <string>

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "threemf/internal.hpp"
#include "threemf_fixture.hpp"
#include "tl-formats/threemf.hpp"

namespace tl::formats {
namespace {

using namespace testing;

// Sets the uncompressed size the central directory declares for `name`.
void declare_size(std::vector<std::uint8_t>& zip, const std::string& name, std::uint32_t size) {
    // A directory record can start at any offset, so this tries each one; the bound keeps its 46
    // fixed bytes inside the buffer, and an archive shorter than that falls through to the
    // failure.
    for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
        if (std::memcmp(&zip[i], "PK\1\2", 4) != 0) continue;
        const std::size_t name_length = zip[i + 28] | (zip[i + 29] << 8);
        if (std::string(reinterpret_cast<const char*>(&zip[i + 46]), name_length) != name) continue;
        // Offset 24 holds the size low byte first: 1000 (0x3E8) becomes E8 03 00 00. The local
        // header and the content stay as they were, so only the declaration changes.
        for (int b = 0; b < 4; ++b) zip[i + 24 + b] = static_cast<std::uint8_t>(size >> (8 * b));
        return;
    }
    ADD_FAILURE() << name << " not found";
}

// The two package parts count towards `count`: 10'001 adds f/2 to f/10000, which is 9'999 empty
// fillers. A count below 2 still gives two entries.
std::vector<std::uint8_t> many_entries(std::size_t count) {
    std::vector<Entry> entries{{"_rels/.rels", rels}, {"3D/3dmodel.model", model(object(1, strip_mesh(1)), item(1))}};
    for (std::size_t i = entries.size(); i < count; ++i) entries.push_back({fmt::format("f/{}", i), "", ZipMethod::stored});
    return zip(entries);
}

// The rest of the package reads with one triangle, so a refusal has to come from the added name.
std::vector<std::uint8_t> with_name(const std::string& name) {
    return zip({{"_rels/.rels", rels}, {"3D/3dmodel.model", model(object(1, strip_mesh(1)), item(1))}, {name, "x"}});
}

// `bytes` is a function, so each archive is built when its own case runs and the large ones aren't
// all held in memory together.
struct Refusal {
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::string sentence;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<Refusal> {};
TEST_P(Refusals, GiveTheirSentence) {
    const auto result = read_3mf(GetParam().bytes());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().sentence);
}

const std::string unsafe = "This 3MF contains an unsafe file path.";
const std::string no_model = "This 3MF has no 3D model inside.";

// Together with the Accepted table, the name cases mark the edges of the rule: `..` is refused as
// a whole path segment between slashes of either kind, while `a..b` passes, and a colon is refused
// as the second byte, while `ab:c` passes. The entry limit is pinned the same way, 10'001 here and
// 10'000 there. Case names become test names, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        Refusal{"not_a_zip", [] { return std::vector<std::uint8_t>{'s', 'o', 'l', 'i', 'd'}; },
                "This isn't a readable 3MF file (it isn't a zip package)."},
        Refusal{"empty", [] { return std::vector<std::uint8_t>{}; },
                "This isn't a readable 3MF file (it isn't a zip package)."},
        Refusal{"entries_10001", [] { return many_entries(10'001); }, "This 3MF contains too many files."},
        Refusal{"dot_dot_first", [] { return with_name("../x"); }, unsafe},
        Refusal{"dot_dot_inside", [] { return with_name("a/../b"); }, unsafe},
        Refusal{"dot_dot_alone", [] { return with_name(".."); }, unsafe},
        Refusal{"dot_dot_backslash", [] { return with_name("a\\..\\b"); }, unsafe},
        Refusal{"leading_slash", [] { return with_name("/etc/x"); }, unsafe},
        Refusal{"leading_backslash", [] { return with_name("\\x"); }, unsafe},
        Refusal{"drive_prefix", [] { return with_name("C:x"); }, unsafe},
        Refusal{"colon_second_byte", [] { return with_name("a:"); }, unsafe},
        Refusal{"nul_byte", [] { return with_name(std::string("a\0b", 3)); }, unsafe},
        Refusal{"declared_over_budget",
                [] {
                    // The four declared sizes add up to 1'000'000'000 + 499'998'001 + 1000 + 1000
                    // = 1'500'000'001, one byte over the limit. The two small parts are declared
                    // as well, so their real lengths can't shift the sum.
                    auto z = simple(1, {{"Metadata/a.json", "{}"}, {"Metadata/b.config", ""}});
                    declare_size(z, "Metadata/a.json", 1'000'000'000);
                    declare_size(z, "Metadata/b.config", 500'000'001u - 2000);
                    declare_size(z, "3D/3dmodel.model", 1000);
                    declare_size(z, "_rels/.rels", 1000);
                    return z;
                },
                "This 3MF is too large to import (more than 1.5 GB unpacked)."},
        Refusal{"no_model", [] { return zip({{"readme.txt", "hello"}}); }, no_model},
        Refusal{"model_outside_3d", [] { return zip({{"other/a.model", model("", "")}}); }, no_model},
        Refusal{"relationship_to_missing_part_and_no_model",
                [] { return zip({{"_rels/.rels", rels}, {"3D/a.txt", ""}}); }, no_model},
        Refusal{"bad_vertex_nan",
                [] { return package(model(object(1, R"(<mesh><vertices><vertex x="nan" y="0" z="0"/></vertices></mesh>)"), "")); },
                "This 3MF has a vertex that isn't a valid number."},
        Refusal{"bad_vertex_1e39",
                [] { return package(model(object(1, R"(<mesh><vertices><vertex x="1e39" y="0" z="0"/></vertices></mesh>)"), "")); },
                "This 3MF has a vertex that isn't a valid number."},
        Refusal{"vertex_missing_z",
                [] { return package(model(object(1, R"(<mesh><vertices><vertex x="1" y="0"/></vertices></mesh>)"), "")); },
                "This 3MF has a vertex that isn't a valid number."},
        Refusal{"triangle_ahead_of_vertices",
                [] {
                    return package(model(object(1, R"(<mesh><vertices><vertex x="1" y="0" z="0"/></vertices>)"
                                                   R"(<triangles><triangle v1="0" v2="0" v3="1"/></triangles></mesh>)"),
                                         ""));
                },
                "This 3MF has a triangle that refers to a missing vertex."},
        Refusal{"missing_object", [] { return package(model(object(1, strip_mesh(1)), item(2))); },
                "This 3MF refers to an object that isn't in the file."},
        Refusal{"component_path_missing",
                [] {
                    // Object 1 exists in this part, but `path` sends the lookup to another part
                    // that the package lacks, so the id alone must not satisfy it.
                    return package(model(object(1, strip_mesh(1)) +
                                             object(2, R"(<components><component objectid="1" path="/3D/none.model"/></components>)"),
                                         item(2)));
                },
                "This 3MF refers to an object that isn't in the file."},
        Refusal{"all_negative",
                [] {
                    return simple(1, {{"Metadata/model_settings.config",
                                       R"(<config><object id="1"><part id="1" subtype="negative_part"/></object></config>)"}});
                },
                "This 3MF has no printable objects."},
        Refusal{"no_items", [] { return package(model(object(1, strip_mesh(1)), "")); }, "This 3MF has no printable objects."},
        Refusal{"coordinate_beyond_a_million",
                [] { return package(model(object(1, strip_mesh(1)), item(1, R"(transform="1e7 0 0 0 1e7 0 0 0 1e7 0 0 0")"))); },
                "This 3MF has coordinates that aren't valid numbers."},
        Refusal{"settings_part_too_large",
                [] { return simple(1, {{"Metadata/model_settings.config", std::string((64u << 20) + 1, ' ')}}); },
                "This 3MF's Metadata/model_settings.config is too large."}),
    [](const auto& info) { return info.param.name; });

TEST(Size, Over400MbIsRefusedBeforeAnythingIsRead) {
    // Untouched anonymous pages: the size alone must decide.
    const std::size_t n = 400'000'001;
    // The mapping takes address space rather than memory, because a page gets backing only on
    // first access and MAP_NORESERVE sets no swap aside. A vector of this size would have to write
    // all 400 MB.
    void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    const auto result = read_3mf(std::span(static_cast<const std::uint8_t*>(p), n));
    // Unmapped ahead of the assertions, because a failing ASSERT returns from the test and would
    // leave the mapping behind. Nothing may read through `p` from here on.
    munmap(p, n);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "This 3MF is larger than 400 MB.");
}

// The XML error's own description is the tokenizer's; only its frame is fixed.
TEST(XmlRefusal, QuotesTheNormalisedName) {
    // Both elements are left open, so the text ends too early. The capitals in the entry's name
    // must come back in lower case.
    const auto result = read_3mf(zip({{"3D/3DModel.model", "<model><resources>"}}));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("This 3MF is damaged: 3d/3dmodel.model isn't valid XML (")) << result.error();
    EXPECT_TRUE(result.error().ends_with(").")) << result.error();
}

struct Acceptance {
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::size_t triangles;  // over all parts
};
void PrintTo(const Acceptance& c, std::ostream* os) { *os << c.name; }
class Accepted : public ::testing::TestWithParam<Acceptance> {};
TEST_P(Accepted, Reads) {
    const auto result = read_3mf(GetParam().bytes());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(holds_reader_invariants(*result));
    // strip_mesh(n) brings n triangles, so the total also tells which model part was read when a
    // package holds several.
    std::size_t n = 0;
    for (const auto& o : result->objects) {
        for (const auto& p : o.parts) n += p.mesh.triangles.size();
    }
    EXPECT_EQ(n, GetParam().triangles);
}

// Without a relationships part the reader has to choose by name. `a` carries one triangle and `b`
// two, so a total of 2 means the second entry was taken.
std::vector<std::uint8_t> two_models(const std::string& a, const std::string& b) {
    return zip({{"3D/" + a, model(object(1, strip_mesh(1)), item(1))}, {"3D/" + b, model(object(1, strip_mesh(2)), item(1))}});
}

// In fallback_by_bytes_after_lower_case, raw bytes would put `B` (0x42) before `a` (0x61) and give
// 1 triangle; the expected 2 holds only if names are lower-cased before they are compared.
INSTANTIATE_TEST_SUITE_P(
    Table, Accepted,
    ::testing::Values(
        Acceptance{"entries_10000", [] { return many_entries(10'000); }, 1},
        Acceptance{"two_dots_inside_names", [] { return with_name("a..b/..c/d.."); }, 1},
        Acceptance{"colon_later", [] { return with_name("ab:c"); }, 1},
        Acceptance{"large_thumbnail_not_counted",
                   [] {
                       auto z = simple(1, {{"Metadata/thumbnail.png", "png"}});
                       // Far over the 1.5 GB limit yet still within 32 bits; the package reads
                       // because this entry is left out of the sum.
                       declare_size(z, "Metadata/thumbnail.png", 4'000'000'000u);
                       return z;
                   },
                   1},
        Acceptance{"without_relationships", [] { return zip({{"3D/3dmodel.model", model(object(1, strip_mesh(3)), item(1))}}); }, 3},
        Acceptance{"fallback_smallest_name", [] { return two_models("b.model", "a.model"); }, 2},
        Acceptance{"fallback_by_bytes_after_lower_case", [] { return two_models("B.model", "a.model"); }, 2},
        Acceptance{"relationship_case_and_slash",
                   [] {
                       // To match the entry `3d/other part.model`, the target must lose its slash,
                       // have %20 decoded and be lower-cased, and the type must be trimmed and
                       // compared without case. A miss on either would fall back to
                       // 3D/3dmodel.model and give 1 instead of 4.
                       const std::string r =
                           R"(<Relationships><Relationship Target="/3D/Other%20Part.MODEL" )"
                           R"(Type="  HTTP://SCHEMAS.MICROSOFT.COM/3DMANUFACTURING/2013/01/3DMODEL "/></Relationships>)";
                       return zip({{"_rels/.rels", r},
                                   {"3D/3dmodel.model", model(object(1, strip_mesh(1)), item(1))},
                                   {"3d/other part.model", model(object(1, strip_mesh(4)), item(1))}});
                   },
                   4},
        Acceptance{"first_model_relationship_wins",
                   [] {
                       // The thumbnail relationship is passed over for its type. Of the two that
                       // name a model, the first in the text wins, although the other points to
                       // 3D/3dmodel.model, which would give 1.
                       const std::string r =
                           R"(<Relationships><Relationship Target="/a.txt" Type="http://x/thumbnail"/>)"
                           R"(<Relationship Target="/3D/b.model" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>)"
                           R"(<Relationship Target="/3D/3dmodel.model" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>)"
                           R"(</Relationships>)";
                       return zip({{"_rels/.rels", r},
                                   {"3D/3dmodel.model", model(object(1, strip_mesh(1)), item(1))},
                                   {"3D/b.model", model(object(1, strip_mesh(5)), item(1))}});
                   },
                   5},
        Acceptance{"malformed_relationships_fall_back",
                   [] { return zip({{"_rels/.rels", "<Relationships"}, {"3D/3dmodel.model", model(object(1, strip_mesh(2)), item(1))}}); },
                   2},
        Acceptance{"later_entry_replaces_earlier",
                   [] {
                       // Both names normalise to 3d/3dmodel.model, and the entry that comes later
                       // in the archive is the one kept: 6 triangles, not 1.
                       return zip({{"3D/3dmodel.model", model(object(1, strip_mesh(1)), item(1))},
                                   {"3D/3DMODEL.model", model(object(1, strip_mesh(6)), item(1))}});
                   },
                   6},
        Acceptance{"unknown_entities_lose_only_themselves",
                   [] {
                       // `&bogus;` isn't one of XML's predefined entities and nothing declares it;
                       // in an attribute or in text it must not make the whole part fail as
                       // damaged XML.
                       return package(model(object(1, strip_mesh(1), R"(name="a&bogus;b")"), item(1),
                                            "", R"(<metadata name="Title">x&bogus;y&#65;</metadata>)"));
                   },
                   1}),
    [](const auto& info) { return info.param.name; });

// ---- the byte budget, on a small budget ----------------------------------------------------------

threemf::Package open(const std::vector<std::uint8_t>& bytes) {
    auto package = threemf::open_package(bytes);
    EXPECT_TRUE(package.has_value());
    return std::move(*package);
}

struct BudgetCase {
    std::string name;
    std::size_t content;
    std::uint64_t budget;
    bool corrupt;  // the entry's CRC is wrong as well
    std::optional<std::string> sentence;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }
class Budget : public ::testing::TestWithParam<BudgetCase> {};
TEST_P(Budget, ReadPackagePart) {
    const auto& c = GetParam();
    auto bytes = zip({{"Metadata/x.json", std::string(c.content, 'a'), ZipMethod::stored}});
    // The name "Metadata/x.json" is 15 bytes long and the fixed local header 30; this holds while
    // the entry comes first and has no extra field. The recorded CRC stays as it was, so the two
    // disagree.
    if (c.corrupt) bytes[30 + 15] ^= 1;  // first content byte after the local header and name
    auto package = open(bytes);
    package.budget = c.budget;
    // Asks in other capitals than the entry has: the lookup ignores case, while the error
    // sentences quote the name as the caller gave it.
    const auto part = threemf::read_package_part(package, "METADATA/X.json");
    if (c.sentence) {
        ASSERT_FALSE(part.has_value());
        EXPECT_EQ(part.error(), *c.sentence);
    } else {
        ASSERT_TRUE(part.has_value()) << part.error();
        // Two layers: the outer result says whether reading failed, the inner one whether the part
        // exists.
        ASSERT_TRUE(part->has_value());
        EXPECT_EQ((*part)->size(), c.content);
        EXPECT_EQ(package.budget, c.budget - c.content);
    }
}
// A damaged part that also exceeds the budget reports the budget, as the CRC can be judged only
// after the last byte. The 64 MiB cases have a budget of 1.5 GB, so there the limit on a single
// part decides: 67'108'864 bytes pass and one more gets the other sentence.
INSTANTIATE_TEST_SUITE_P(
    Table, Budget,
    ::testing::Values(BudgetCase{"exactly_the_budget", 100'000, 100'000, false, std::nullopt},
                      BudgetCase{"one_byte_over", 100'001, 100'000, false, threemf::too_large},
                      BudgetCase{"over_and_damaged", 100'001, 100'000, true, threemf::too_large},
                      BudgetCase{"damaged_within", 1000, 100'000, true, "This 3MF is damaged: METADATA/X.json can't be read."},
                      BudgetCase{"exactly_64_mib", 64u << 20, 1'500'000'000, false, std::nullopt},
                      BudgetCase{"64_mib_and_one", (64u << 20) + 1, 1'500'000'000, false,
                                 "This 3MF's METADATA/X.json is too large."}),
    [](const auto& info) { return info.param.name; });

TEST(Budget, AbsentPartIsNoError) {
    const auto bytes = simple();
    auto package = open(bytes);
    const auto part = threemf::read_package_part(package, "Metadata/none.json");
    ASSERT_TRUE(part.has_value());
    EXPECT_FALSE(part->has_value());
}

TEST(Budget, RunningOutInsideAModelPartIsTooLargeNotBadXml) {
    const std::string xml = model(object(1, strip_mesh(2000)), item(1));
    const auto bytes = zip({{"3D/3dmodel.model", xml}});
    // Half the text, all but one byte of it, and all of it; the last must succeed and leave a
    // budget of exactly 0.
    for (const std::uint64_t budget : {xml.size() / 2, xml.size() - 1, xml.size()}) {
        // Reading spends the budget, so each round opens a fresh package and starts with fresh
        // counters and colours.
        auto package = open(bytes);
        package.budget = budget;
        threemf::Counters counters;
        std::vector<threemf::CollectedColour> colours;
        const auto part =
            threemf::read_model_part(package, *package.find("3D/3dmodel.model"), "3d/3dmodel.model", counters, colours);
        if (budget == xml.size()) {
            EXPECT_TRUE(part.has_value()) << part.error();
            EXPECT_EQ(package.budget, 0u);
        } else {
            ASSERT_FALSE(part.has_value());
            // A text cut short by the budget looks like unclosed XML to a parser, so the budget
            // error has to take precedence over the parser's.
            EXPECT_EQ(part.error(), threemf::too_large);
        }
    }
}

}  // namespace
}  // namespace tl::formats
