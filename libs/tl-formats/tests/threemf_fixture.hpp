// Small 3MF packages written in the tests themselves: model XML from pieces, zipped with our
// own writer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tl-formats/zip_writer.hpp"

namespace tl::formats::testing {

// Builds 3MF packages in memory from strings. The pieces nest: a mesh goes into an object, objects
// and items go into a model, and package zips that model with the content types and relationships.
// Text is pasted in without escaping, so callers supply well-formed XML and make each item's id
// match an object. Failures in the zip writer are reported as test failures of the running test.
struct Entry {
    std::string name;
    std::string content;
    ZipMethod method = ZipMethod::deflate;
};

// Entries are stored in the order given. EXPECT_ lets the function carry on after a failure, so a
// package that could not be finished comes back as an empty vector.
inline std::vector<std::uint8_t> zip(const std::vector<Entry>& entries) {
    ZipWriter writer;
    for (const auto& e : entries) {
        EXPECT_TRUE(writer.start_entry(e.name, {e.method, 1}).has_value());
        EXPECT_TRUE(writer.write(std::string_view(e.content)).has_value());
    }
    // finish is called on an rvalue and takes the result out of the writer, so it has to follow
    // the last write.
    auto out = std::move(writer).finish();
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or(std::vector<std::uint8_t>{});
}

// The target must name the part that package() stores as 3D/3dmodel.model; change both together.
inline const std::string rels =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Target="/3D/3dmodel.model" Id="rel0" )"
    R"(Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)";

// A mesh of `n` separate triangles, triangle i with corners (i, 0, 0), (i, 1, 0), (i, 0, 1);
// `triangle_attrs(i)` adds attributes to triangle i.
template <class Attrs>
std::string strip_mesh(std::size_t n, Attrs triangle_attrs, double offset = 0) {
    std::string s = "<mesh><vertices>";
    for (std::size_t i = 0; i < n; ++i) {
        // The offset shifts x alone: with offset 10, triangle 1 lies at x = 11.
        const double x = offset + double(i);
        s += fmt::format(R"(<vertex x="{}" y="0" z="0"/><vertex x="{}" y="1" z="0"/><vertex x="{}" y="0" z="1"/>)", x,
                         x, x);
    }
    s += "</vertices><triangles>";
    for (std::size_t i = 0; i < n; ++i) {
        // Triangles share no vertices, so triangle i owns 3i to 3i + 2; triangle 2 uses 6, 7 and
        // 8.
        s += fmt::format(R"(<triangle v1="{}" v2="{}" v3="{}" {}/>)", 3 * i, 3 * i + 1, 3 * i + 2, triangle_attrs(i));
    }
    return s + "</triangles></mesh>";
}
// Pass the offset as a double. An integer, as in strip_mesh(2, 5), matches the template better,
// which then tries to call 5 as a function and does not compile.
inline std::string strip_mesh(std::size_t n, double offset = 0) {
    return strip_mesh(n, [](std::size_t) { return std::string(); }, offset);
}

inline std::string object(std::uint32_t id, const std::string& body, const std::string& attrs = "") {
    return fmt::format(R"(<object id="{}" type="model" {}>{}</object>)", id, attrs, body);
}

inline std::string item(std::uint32_t id, const std::string& attrs = "") {
    return fmt::format(R"(<item objectid="{}" {}/>)", id, attrs);
}

// The attributes land in the model start tag, so they can add a namespace but not a second unit,
// because XML forbids repeating an attribute.
inline std::string model(const std::string& resources, const std::string& build, const std::string& attrs = "",
                         const std::string& metadata = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" )"
           R"(xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02" )" +
           attrs + ">" + metadata + "<resources>" + resources + "</resources><build>" + build + "</build></model>";
}

inline const std::string content_types =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>)";

// The usual package: content types, relationships and one main model part, plus `extra` entries.
inline std::vector<std::uint8_t> package(const std::string& model_xml, std::vector<Entry> extra = {}) {
    // The three fixed entries come first, and extras are appended without replacing them.
    std::vector<Entry> entries{{"[Content_Types].xml", content_types}, {"_rels/.rels", rels}, {"3D/3dmodel.model", model_xml}};
    for (auto& e : extra) entries.push_back(std::move(e));
    return zip(entries);
}

// One object of `n` triangles placed once.
inline std::vector<std::uint8_t> simple(std::size_t n = 1, std::vector<Entry> extra = {}) {
    return package(model(object(1, strip_mesh(n)), item(1)), std::move(extra));
}

}  // namespace tl::formats::testing
