// What a solid or a mesh record reports when something is wrong.
#pragma once

#include <string>
#include <string_view>

namespace tl::solid {

// The state of a solid once its pending work has run. Every value other than `NoError` leaves
// the solid empty. The names are part of the messages users see.
enum class Status {
    NoError,
    NonFiniteVertex,  // a vertex position (or a transform) is NaN or infinite
    NotManifold,      // the triangles do not close into an oriented 2-manifold
    // A triangle corner names a vertex past the end, or an operand lies outside the range
    // of magnitudes the operations are correct for (see solid.hpp).
    VertexOutOfBounds,
    PropertiesWrongLength,      // the vertex properties are not whole rows
    MissingPositionProperties,  // fewer than three properties per vertex
    MergeVectorsDifferentLengths,
    MergeIndexOutOfBounds,
    TransformWrongLength,  // run transforms are not 12 values per run
    RunIndexWrongLength,   // run starts do not match the runs and the corners
    FaceIdWrongLength,     // face ids are not one per triangle
    InvalidConstruction,   // a constructor was given parameters that make no solid
    // The result would exceed the engine's 32-bit index range, or a construction or cross
    // section would exceed the triangle budget; refused before allocating.
    ResultTooLarge,
    InvalidTangents,  // halfedge tangents are not four values per corner
    Cancelled,        // the execution context was cancelled while the work ran
};

// The status's name as written above, e.g. "NotManifold".
std::string_view status_name(Status status);

// A failure of the engine as a value: either a solid status other than `NoError`, or an
// invalid-input error raised by the engine's own argument checks (a malformed mesh record).
class SolidError {
  public:
    // Any status; `NoError` too names itself rather than passing for an input error.
    static SolidError of_status(Status status) { return SolidError(status, {}, false); }
    static SolidError invalid_input(std::string text) {
        return SolidError(Status::NoError, std::move(text), true);
    }

    bool is_invalid_input() const { return invalid_input_; }
    Status status() const { return status_; }
    const std::string& text() const { return text_; }

    // "NotManifold" for a status, "invalid input: <text>" for an input error.
    std::string message() const;

  private:
    SolidError(Status status, std::string text, bool invalid_input)
        : status_(status), text_(std::move(text)), invalid_input_(invalid_input) {}
    Status status_;
    std::string text_;
    bool invalid_input_;
};

}  // namespace tl::solid
