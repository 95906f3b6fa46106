// The number text of the text writers (OBJ and 3MF, and the Bambu Studio project): one f32 with
// the fewest digits that read back as the same value.
#pragma once
#include <string>

namespace tl::formats {

// Appends `value`. Zero, and magnitudes from 0.0001 up to below 10^15 (both limits as f32,
// compared in f32), are written in plain decimal without exponent, trailing zeros or trailing
// point ("1", "0.5", "20000", "-0" for negative zero); anything else as the shortest exponential
// form with a lower-case e and an unpadded exponent ("1e-5", "2.5e15", "inf" and "nan" as
// std::to_chars spells them). About the cost of one std::to_chars call.
void append_coordinate(std::string& out, float value);

}  // namespace tl::formats
