/*
 * Gives statuses and input errors a readable text, and builds a Mesh64 from flat arrays once their
 * lengths agree. SolidError::message falls back on status_name unless the error is one of invalid
 * input, which carries its own text and is the form Mesh64::create returns. A bad shape comes back
 * to the caller as a value in the std::expected.
 */
#include "tl-solid/status.hpp"

#include "tl-solid/mesh.hpp"

namespace tl::solid {

std::string_view status_name(Status status) {
    switch (status) {
        case Status::NoError:
            return "NoError";
        case Status::NonFiniteVertex:
            return "NonFiniteVertex";
        case Status::NotManifold:
            return "NotManifold";
        case Status::VertexOutOfBounds:
            return "VertexOutOfBounds";
        case Status::PropertiesWrongLength:
            return "PropertiesWrongLength";
        case Status::MissingPositionProperties:
            return "MissingPositionProperties";
        case Status::MergeVectorsDifferentLengths:
            return "MergeVectorsDifferentLengths";
        case Status::MergeIndexOutOfBounds:
            return "MergeIndexOutOfBounds";
        case Status::TransformWrongLength:
            return "TransformWrongLength";
        case Status::RunIndexWrongLength:
            return "RunIndexWrongLength";
        case Status::FaceIdWrongLength:
            return "FaceIdWrongLength";
        case Status::InvalidConstruction:
            return "InvalidConstruction";
        case Status::ResultTooLarge:
            return "ResultTooLarge";
        case Status::InvalidTangents:
            return "InvalidTangents";
        case Status::Cancelled:
            return "Cancelled";
    }
    // Reached only when the value matches none of the enumerators listed above.
    return "InvalidConstruction";
}

std::string SolidError::message() const {
    if (is_invalid_input()) return "invalid input: " + text_;
    return std::string(status_name(status_));
}

std::expected<Mesh64, SolidError> Mesh64::create(std::vector<double> vert_properties,
                                                 std::vector<std::uint64_t> tri_verts,
                                                 std::uint32_t num_prop) {
    // This check comes first because a num_prop of 0 would make the remainder below a division by
    // zero.
    if (num_prop < 3)
        return std::unexpected(SolidError::invalid_input("a vertex needs at least 3 properties"));
    // Ten values at num_prop 4 leave a remainder of 2 and are refused; twelve make three vertices,
    // and an empty array passes as none.
    if (vert_properties.size() % num_prop != 0)
        return std::unexpected(SolidError::invalid_input(
            "the vertex properties are not a whole number of rows of " + std::to_string(num_prop)));
    // Only the count is checked; the corner indices themselves are passed on as given.
    if (tri_verts.size() % 3 != 0)
        return std::unexpected(
            SolidError::invalid_input("the triangle corners are not a whole number of triples"));
    Mesh64 mesh;
    mesh.num_prop = num_prop;
    mesh.vert_properties = std::move(vert_properties);
    mesh.tri_verts = std::move(tri_verts);
    return mesh;
}

}  // namespace tl::solid
