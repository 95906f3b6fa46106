// Small documents and byte builders shared by the model tests and the vector generator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tl-model/model.hpp"

namespace tl::model::testing {

using Bytes = std::vector<std::uint8_t>;

// A closed axis-aligned cube from `origin` with edge `size`, triangles counter-clockwise seen
// from outside (volume size³). Vertex i has x = bit 0, y = bit 1, z = bit 2.
inline Mesh cube(float size = 1.0f, Vertex origin = {0, 0, 0}) {
    Mesh m;
    for (std::uint32_t i = 0; i < 8; ++i) {
        m.vertices.push_back({origin[0] + ((i & 1) ? size : 0.0f),
                              origin[1] + ((i & 2) ? size : 0.0f),
                              origin[2] + ((i & 4) ? size : 0.0f)});
    }
    m.triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                   {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return m;
}

// `n` triangles over four vertices: enough for any count rule, never a valid solid.
inline Mesh fan(std::size_t n) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static constexpr Triangle cycle[4] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    m.triangles.reserve(n);
    for (std::size_t i = 0; i < n; ++i) m.triangles.push_back(cycle[i % 4]);
    return m;
}

inline ModelRegion region(std::uint16_t object, std::uint16_t filament, Mesh mesh) {
    ModelRegion r;
    r.object = object;
    r.filament = filament;
    r.feature_refs.assign(mesh.triangles.size(), no_index);
    r.mesh = std::move(mesh);
    return r;
}

// A valid document that uses every part of the format: three filaments (one with a material),
// two objects, feature ids, a region with an odd triangle count and paint, escapes and
// non-ASCII text in the header.
inline ModelDoc rich_document() {
    ModelDoc doc;
    doc.palette = {Filament::main(), Filament{"red", "Red \"signal\"\tä", "#c0ffee", "PLA"},
                   Filament{"f\x01", "Bläu", "#0000FF", std::nullopt}};
    doc.objects = {ObjectInfo{"Body"}, ObjectInfo{"Lid ✓"}};
    doc.features = {"base", "lid\\hinge", "knob"};
    doc.regions.push_back(region(0, 0, cube(10.0f, {-5.0f, -5.0f, 0.0f})));
    doc.regions[0].feature_refs.assign(12, 0);
    ModelRegion painted = region(1, 1, fan(5));
    painted.mesh.vertices[3] = {0.1f, -0.0f, 19999.998f};
    painted.feature_refs = {1, 2, no_index, 1, 2};
    painted.paint = std::vector<std::uint16_t>{no_index, 2, 0, no_index, 1};
    doc.regions.push_back(std::move(painted));
    doc.regions.push_back(region(1, 2, cube(2.5f, {3.0f, 3.0f, 10.0f})));
    return doc;
}

// ---- byte builders ---------------------------------------------------------------------------

// The bytes of a string literal, embedded zero bytes included.
template <std::size_t N>
Bytes literal(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}

struct ByteWriter {
    Bytes bytes;
    ByteWriter& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    ByteWriter& u32(std::uint32_t v) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        return *this;
    }
    ByteWriter& f32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return u32(bits);
    }
    ByteWriter& pad4(std::uint8_t fill = 0) {
        while (bytes.size() % 4 != 0) bytes.push_back(fill);
        return *this;
    }
    ByteWriter& mesh(const Mesh& m) {
        for (const Vertex& v : m.vertices) f32(v[0]).f32(v[1]).f32(v[2]);
        for (const Triangle& t : m.triangles) u32(t[0]).u32(t[1]).u32(t[2]);
        return *this;
    }
    // Every 16-bit entry, then padding.
    ByteWriter& list16(const std::vector<std::uint16_t>& list, std::uint8_t fill = 0) {
        for (std::uint16_t v : list) u16(v);
        return pad4(fill);
    }
};

// "TL02", the header's length, the header text and its padding: the arrays follow.
inline ByteWriter full_form(std::string_view header) {
    ByteWriter w;
    w.raw("TL02").u32(static_cast<std::uint32_t>(header.size())).raw(header).pad4();
    return w;
}

// The "TL01" form of a mesh with its own counts.
inline Bytes single_mesh_form(const Mesh& m) {
    ByteWriter w;
    w.raw("TL01")
        .u32(static_cast<std::uint32_t>(m.vertices.size()))
        .u32(static_cast<std::uint32_t>(m.triangles.size()))
        .mesh(m);
    return w.bytes;
}

// The header that `encode` writes for a one-filament, one-object document with these regions.
inline std::string simple_header(std::string_view regions) {
    return std::string(R"({"palette":[{"id":"main","name":"Main","color":"#D28F61"}],)"
                       R"("objects":[{"name":"Model"}],"features":[],"regions":[)") +
           std::string(regions) + "]}";
}

inline Bytes encoded(const ModelDoc& doc) {
    auto bytes = doc.encode();
    if (!bytes) throw std::runtime_error(bytes.error());
    return *bytes;
}

// Success when `expected` is empty and `result` holds a value, or when `result` fails with
// exactly the sentence `expected`.
template <class T>
::testing::AssertionResult outcome_is(const std::expected<T, std::string>& result,
                                      const std::string& expected) {
    if (expected.empty()) {
        if (result) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "failed with \"" << result.error() << '"';
    }
    if (result) return ::testing::AssertionFailure() << "succeeded, expected \"" << expected << '"';
    if (result.error() == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "failed with \"" << result.error() << "\", expected \"" << expected << '"';
}

// Bit-for-bit equality of two documents: floats compared by their bits, not their values.
inline bool same_bits(const ModelDoc& a, const ModelDoc& b) {
    if (!(a.palette == b.palette && a.objects == b.objects && a.features == b.features &&
          a.regions.size() == b.regions.size())) {
        return false;
    }
    for (std::size_t i = 0; i < a.regions.size(); ++i) {
        const ModelRegion& x = a.regions[i];
        const ModelRegion& y = b.regions[i];
        if (x.object != y.object || x.filament != y.filament ||
            x.mesh.triangles != y.mesh.triangles || x.feature_refs != y.feature_refs ||
            x.paint != y.paint || x.mesh.vertices.size() != y.mesh.vertices.size()) {
            return false;
        }
        if (!x.mesh.vertices.empty() && std::memcmp(x.mesh.vertices.data(), y.mesh.vertices.data(),
                                                    x.mesh.vertices.size() * sizeof(Vertex)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace tl::model::testing
