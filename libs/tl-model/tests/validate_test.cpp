/*
 * Tests the rules a whole document must meet, from the palette down to single entries of a region
 * and the totals over all regions. Each case starts from the same valid rich document, breaks or
 * stretches one thing and names the sentence expected. Cases with two faults fix the order of the
 * rules, since only the first fault is reported. After each call the document is also compared
 * with a copy, because validating must not alter it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"

namespace tl::model {
namespace {

using testing::cube;
using testing::fan;
using testing::region;
using testing::rich_document;

// `change` works on a document with three filaments, two objects, three feature ids and three
// regions; the indices in the cases rely on those numbers. Changing the rich document moves these
// limits.
struct ValidateCase {
    std::string name;
    std::function<void(ModelDoc&)> change;
    std::string expected;  // empty: passes
};

// The default colour is valid, so a filament made from an id alone can fail only through its id or
// the palette's size.
Filament filament(std::string id, std::string color = "#123456") {
    return Filament{std::move(id), "name", std::move(color), std::nullopt};
}

void run(const std::vector<ValidateCase>& cases) {
    for (const auto& c : cases) {
        ModelDoc doc = rich_document();
        c.change(doc);
        // Copied after the change, so the comparison shows only what `validate` itself did. It
        // goes by the bits of the floats, so even turning the rich document's -0.0 into 0.0 would
        // be noticed.
        const ModelDoc before = doc;
        const auto result = doc.validate();
        EXPECT_TRUE(testing::outcome_is(result, c.expected)) << c.name;
        EXPECT_TRUE(testing::same_bits(doc, before))
            << c.name << ": the check changed the document";
    }
}

// The count is judged first, then the filaments, each with its id before its colour, and all this
// before the objects. Ids are compared exactly, so case and a trailing space make them differ, but
// an id of nothing but white space, Unicode's included, counts as blank. The lone byte A0 is not
// valid UTF-8 for a no-break space, so it passes.
TEST(Validate, Palette) {
    const std::string count = "A model needs 1 to 32 filaments.";
    const std::string id = "Every filament needs its own id.";
    run({
        {"the rich document", [](ModelDoc&) {}, ""},
        {"no filament", [](ModelDoc& d) { d.palette.clear(); }, count},
        {"32 filaments",
         [](ModelDoc& d) {
             // The palette starts with three entries, so the new ids run from "3" to "31". They
             // are all different, which leaves the count as the only thing under test.
             while (d.palette.size() < 32)
                 d.palette.push_back(filament(std::to_string(d.palette.size())));
         },
         ""},
        {"33 filaments",
         [](ModelDoc& d) {
             while (d.palette.size() < 33)
                 d.palette.push_back(filament(std::to_string(d.palette.size())));
         },
         count},
        {"empty id", [](ModelDoc& d) { d.palette[1].id = ""; }, id},
        {"id of spaces", [](ModelDoc& d) { d.palette[1].id = "   "; }, id},
        {"id of Unicode white space",
         [](ModelDoc& d) { d.palette[2].id = "\t\u00A0\u2003\u3000\n"; }, id},
        {"id not white space in UTF-8 terms", [](ModelDoc& d) { d.palette[2].id = "\xA0"; }, ""},
        {"repeated id", [](ModelDoc& d) { d.palette[2].id = "main"; }, id},
        {"ids differing by a trailing space", [](ModelDoc& d) { d.palette[2].id = "main "; }, ""},
        {"ids differing in case", [](ModelDoc& d) { d.palette[2].id = "MAIN"; }, ""},
        {"colour without #", [](ModelDoc& d) { d.palette[1].color = "c0ffee"; },
         "Filament `red` has an invalid color `c0ffee`; use #RRGGBB."},
        {"colour name", [](ModelDoc& d) { d.palette[1].color = "red"; },
         "Filament `red` has an invalid color `red`; use #RRGGBB."},
        {"colour and id quoted as stored",
         [](ModelDoc& d) {
             // The spaces must show up in the sentence: neither the id nor the colour is trimmed,
             // and the trailing space is what makes the colour invalid.
             d.palette[2].id = " blue";
             d.palette[2].color = "#0000FF ";
         },
         "Filament ` blue` has an invalid color `#0000FF `; use #RRGGBB."},
        {"blank id reported before a bad colour",
         [](ModelDoc& d) {
             d.palette[1].id = " ";
             d.palette[1].color = "x";
         },
         id},
        {"bad colour in the last filament reported before a missing object",
         [](ModelDoc& d) {
             // This fault sits in the last filament, so it is reported first only if the whole
             // palette is judged before the objects.
             d.palette[2].color = "#GGGGGG";
             d.objects.clear();
         },
         "Filament `f\x01` has an invalid color `#GGGGGG`; use #RRGGBB."},
    });
}

// Each limit is tested at the last count that passes and the first that does not. The added
// objects and feature ids are all alike, so the passing cases also show that neither needs to be
// unique. The added regions have 4 triangles each, which keeps 1024 of them far below the triangle
// limit.
TEST(Validate, ObjectsFeaturesAndRegionCounts) {
    run({
        {"no object", [](ModelDoc& d) { d.objects.clear(); }, "A model needs 1 to 64 objects."},
        {"64 objects", [](ModelDoc& d) { d.objects.resize(64); }, ""},
        {"65 objects", [](ModelDoc& d) { d.objects.resize(65); }, "A model needs 1 to 64 objects."},
        {"4096 feature ids", [](ModelDoc& d) { d.features.resize(4096); }, ""},
        {"4097 feature ids", [](ModelDoc& d) { d.features.resize(4097); },
         "The model lists too many features."},
        {"no region", [](ModelDoc& d) { d.regions.clear(); }, "The model has no geometry."},
        {"1024 regions", [](ModelDoc& d) { d.regions.resize(1024, region(0, 0, fan(4))); }, ""},
        {"1025 regions", [](ModelDoc& d) { d.regions.resize(1025, region(0, 0, fan(4))); },
         "The model has too many color regions."},
    });
}

// Within a region the references to object and filament, the triangle count, the mesh, the feature
// references and the paint each have a sentence of their own. The minimum is a plain count of 4
// triangles: `fan` passes although it is no closed solid.
TEST(Validate, Regions) {
    const std::string missing = "A region refers to a missing object or filament.";
    // There must be one reference per triangle, each below the number of feature ids or 0xFFFF for
    // none. With three ids, 2 passes and 3 fails.
    const std::string refs = "A region has invalid feature references.";
    // Paint may be absent, but a list that is present needs one entry per triangle. An empty list
    // on the cube's 12 triangles is therefore a fault, not the same as no paint.
    const std::string paint = "A region has invalid paint.";
    run({
        {"object equal to the object count", [](ModelDoc& d) { d.regions[1].object = 2; }, missing},
        {"filament equal to the palette size", [](ModelDoc& d) { d.regions[2].filament = 3; },
         missing},
        {"exactly 4 triangles", [](ModelDoc& d) { d.regions[1] = region(0, 0, fan(4)); }, ""},
        {"3 triangles", [](ModelDoc& d) { d.regions[1] = region(0, 0, fan(3)); },
         "A region has no solid."},
        {"no triangles", [](ModelDoc& d) { d.regions[0] = region(0, 0, Mesh{}); },
         "A region has no solid."},
        {"mesh fault passed on unchanged",
         [](ModelDoc& d) {
             d.regions[2].mesh.triangles[3] = {1, 1, 2};
         },
         "The mesh has an invalid triangle."},
        {"feature references of 0xFFFF without feature ids",
         [](ModelDoc& d) {
             // 0xFFFF stays valid even when there are no ids to refer to.
             d.features.clear();
             for (auto& r : d.regions) r.feature_refs.assign(r.mesh.triangles.size(), 0xFFFF);
         },
         ""},
        {"reference to the last feature id", [](ModelDoc& d) { d.regions[1].feature_refs[4] = 2; },
         ""},
        {"reference equal to the feature count",
         [](ModelDoc& d) { d.regions[1].feature_refs[4] = 3; }, refs},
        {"reference 0xFFFE", [](ModelDoc& d) { d.regions[0].feature_refs[0] = 0xFFFE; }, refs},
        {"feature references one short", [](ModelDoc& d) { d.regions[2].feature_refs.pop_back(); },
         refs},
        {"feature references one too many",
         [](ModelDoc& d) { d.regions[2].feature_refs.push_back(0xFFFF); }, refs},
        {"paint of the last filament", [](ModelDoc& d) { (*d.regions[1].paint)[0] = 2; }, ""},
        {"paint equal to the palette size", [](ModelDoc& d) { (*d.regions[1].paint)[0] = 3; },
         paint},
        {"paint one entry longer", [](ModelDoc& d) { d.regions[1].paint->push_back(0xFFFF); },
         paint},
        {"paint one entry short", [](ModelDoc& d) { d.regions[1].paint->pop_back(); }, paint},
        {"empty paint list", [](ModelDoc& d) { d.regions[0].paint.emplace(); }, paint},
        {"feature references judged before paint",
         [](ModelDoc& d) {
             d.regions[1].feature_refs[0] = 99;
             (*d.regions[1].paint)[0] = 99;
         },
         refs},
        {"regions judged in order",
         [](ModelDoc& d) {
             // Region 0 has a fault judged late within a region, region 1 one judged early. The
             // expected sentence shows that a region is finished before the next one starts.
             d.regions[0].feature_refs[0] = 99;
             d.regions[1].object = 9;
         },
         refs},
    });
}

// The totals are judged over all regions, after each mesh has passed its own limits. The same
// sentence answers too many vertices, though it speaks only of triangles.
TEST(Validate, ModelTotals) {
    const std::string totals =
        "The model has more than 500000 triangles; lower segment counts or blend detail.";
    run({
        {"two regions of 250,000 triangles",
         [](ModelDoc& d) {
             d.regions = {region(0, 0, fan(250'000)), region(0, 0, fan(250'000))};
         },
         ""},
        {"two regions of 250,001 triangles",
         [](ModelDoc& d) {
             // Each mesh is within its own limit, but together they have 500,002 triangles.
             d.regions = {region(0, 0, fan(250'001)), region(0, 0, fan(250'001))};
         },
         totals},
        {"one region of 500,001 triangles is the mesh's fault",
         [](ModelDoc& d) { d.regions = {region(0, 0, fan(500'001))}; },
         "The mesh has more than 500000 triangles or 1500000 vertices."},
        {"1,500,001 vertices in all",
         [](ModelDoc& d) {
             // 750,000 + 749,993 + 8 = 1,500,001, one above the limit, while no single mesh
             // exceeds it. The added vertices are zeros, so the coordinates stay valid.
             d.regions[0].mesh.vertices.resize(750'000);
             d.regions[1].mesh.vertices.resize(749'993);  // and 8 in the third region
         },
         totals},
    });
}

}  // namespace
}  // namespace tl::model
