// Binary STL files as meshes, for the analysis test program.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "tl-model/mesh.hpp"

namespace quillmere::analyze {

// Whether the bytes have the binary STL layout: an 80-byte header, a count, and 50 bytes per
// triangle, to the byte.
bool looks_like_binary_stl(std::span<const std::uint8_t> bytes);

// The triangles with their corners shared where the stored floats are equal bit for bit. The
// stored normals are ignored: the corner order says which side is out.
std::expected<tl::model::Mesh, std::string> read_binary_stl(std::span<const std::uint8_t> bytes,
                                                            const std::string& name);

}  // namespace quillmere::analyze
