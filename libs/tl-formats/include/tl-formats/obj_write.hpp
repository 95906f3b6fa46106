// The OBJ writer: a built model as a Wavefront OBJ text and its material library.
#pragma once
#include <string>
#include <string_view>

#include "tl-model/model.hpp"

namespace tl::formats {

struct ObjTexts {
    std::string obj;
    std::string mtl;
};

// One `o` section per object that owns a region, one `g` group per region with its own vertex
// lines, triangles only, one material per palette entry (the default filament for an empty
// palette) and a `usemtl` line wherever a triangle's colour (its paint, else its region's
// filament) changes. `library` is the MTL file name the OBJ text refers to. Coordinates are
// written as stored, in millimetres. Cannot fail; linear in the model's size.
ObjTexts write_obj(const tl::model::ModelDoc& model, std::string_view library);

// Appends `text` with every white-space character, control character (U+0000 to U+001F, U+007F
// to U+009F) and direction mark (`tl::text::is_hidden_character`) replaced by "_".
void push_safe_name(std::string_view text, std::string& out);

}  // namespace tl::formats
