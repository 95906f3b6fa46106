// Small models for the writer tests: two objects, three colours, paint and a negative zero.
#pragma once
#include <string>
#include <vector>

#include "tl-formats/zip_reader.hpp"
#include "tl-model/model.hpp"

namespace tl::formats::testing {

inline tl::model::ModelRegion writer_region(std::uint16_t object, std::uint16_t filament,
                                            tl::model::Mesh mesh) {
    tl::model::ModelRegion region;
    region.object = object;
    region.filament = filament;
    region.feature_refs.assign(mesh.triangles.size(), tl::model::no_index);
    region.mesh = std::move(mesh);
    return region;
}

// A tetrahedron with its apex at `top`, corners at x0 and x0 + 10.
inline tl::model::Mesh tetrahedron(float x0, float top) {
    tl::model::Mesh mesh;
    mesh.vertices = {{x0, -0.0f, 0}, {x0 + 10, 0, 0}, {x0, 10, 0}, {x0, 0, top}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return mesh;
}

// "Body" of two regions (Red, the first painted Blue on one triangle and Red on another) and
// "Lid & <Cap>" of one region in Green; an object "Unused" without regions between them.
inline tl::model::ModelDoc two_objects() {
    tl::model::ModelDoc model;
    model.palette = {{"red", "Red", "#ff0000", "PLA"},
                     {"green", "Green", "#00FF00", std::nullopt},
                     {"blue", "Blue", "#0000FF", std::nullopt}};
    model.objects = {{"Body"}, {"Unused"}, {"Lid & <Cap>"}};
    auto body = writer_region(0, 0, tetrahedron(0, 12.5f));
    body.paint = std::vector<std::uint16_t>{tl::model::no_index, 2, 0, tl::model::no_index};
    model.regions.push_back(std::move(body));
    model.regions.push_back(writer_region(0, 1, tetrahedron(20, 0.1f)));
    model.regions.push_back(writer_region(2, 1, tetrahedron(40, 1e-5f)));
    return model;
}

inline std::string entry_text(const ZipReader& zip, std::size_t index) {
    auto bytes = zip.read_entry(index, 1 << 26);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(unreadable)";
}

}  // namespace tl::formats::testing
