#include "tl-formats/coordinate_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tl::formats {

void append_coordinate(std::string& out, float value) {
    if (value == 0.0f) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    char buffer[32];
    const float magnitude = std::fabs(value);
    const bool plain = magnitude >= 0.0001f && magnitude < 1e15f;
    // The common case: the shortest form is already plain decimal, laid out as we want it.
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (plain && !std::memchr(buffer, 'e', written.ptr - buffer)) {
        out.append(buffer, written.ptr);
        return;
    }
    // Otherwise the shortest digits come from the scientific form "d.ddde±XX"; std::to_chars's
    // fixed form would print the exact binary value instead, and its exponent is padded.
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* end = written.ptr;
    const char* text = buffer;
    if (!std::isfinite(value)) {
        out.append(text, end);
        return;
    }
    if (*text == '-') {
        out += '-';
        ++text;
    }
    const char* e = static_cast<const char*>(std::memchr(text, 'e', end - text));
    char digits[16];
    int count = 0;
    for (const char* p = text; p < e; ++p)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);

    if (!plain) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, digits + count);
        }
        out += 'e';
        char exp_text[8];
        const auto exp_written = std::to_chars(exp_text, exp_text + sizeof exp_text, exponent);
        out.append(exp_text, exp_written.ptr);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, digits + count);
    } else if (exponent + 1 >= count) {
        out.append(digits, digits + count);
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        out.append(digits, digits + exponent + 1);
        out += '.';
        out.append(digits + exponent + 1, digits + count);
    }
}

}  // namespace tl::formats
