// The compact and pretty writers.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "tl-base/json.hpp"
#include "tl-base/text.hpp"

namespace tl::json {

namespace {

// 0: written as is; otherwise the letter of its short escape, or 'u' for \u00xx.
constexpr auto escape_table = [] {
    std::array<char, 256> table{};
    // Marks all control characters first; the lines below then replace those with a short escape,
    // so the order matters. Bytes from 0x80 up stay 0, so UTF-8 passes through unchanged.
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

template <class I>
void write_integer(std::string& out, I value) {
    // The longest 64-bit integer takes 20 characters, sign included, so the conversion always
    // fits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Appends to the caller's string, which must outlive the writer. Arrays and objects go through
// container, which calls back into value for each item.
class Writer {
  public:
    Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    void value(const Value& v) {
        switch (v.kind()) {
            case Kind::Null:
                out_ += "null";
                break;
            case Kind::Bool:
                out_ += v.as_bool() ? "true" : "false";
                break;
            case Kind::UInt:
                write_integer(out_, v.as_uint());
                break;
            case Kind::Int:
                write_integer(out_, v.as_int());
                break;
            case Kind::Float:
                write_float(out_, v.as_float());
                break;
            case Kind::String:
                write_string(out_, v.as_string());
                break;
            case Kind::Array:
                array(v.as_array());
                break;
            case Kind::Object:
                object(v.as_object());
                break;
        }
    }

  private:
    void array(const Array& elements) {
        container(elements, '[', ']', [this](const Value& element) { value(element); });
    }

    void object(const Object& members) {
        container(members, '{', '}', [this](const Member& member) {
            write_string(out_, member.key);
            out_ += pretty_ ? ": " : ":";
            value(member.value);
        });
    }

    template <class Items, class WriteItem>
    void container(const Items& items, char open, char close, WriteItem&& write_item) {
        out_ += open;
        // An empty container stays "[]" or "{}" in the pretty form too, with no line break inside.
        if (items.empty()) {
            out_ += close;
            return;
        }
        ++depth_;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out_ += ',';
            line_break();
            write_item(items[i]);
        }
        // Lowered before the last break, so the closing bracket lines up with the line that opened
        // it: a pretty [1] puts the 1 two spaces in and the bracket at none.
        --depth_;
        line_break();
        out_ += close;
    }

    void line_break() {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(2 * depth_, ' ');
    }

    std::string& out_;
    bool pretty_;
    std::size_t depth_ = 0;
};

}  // namespace

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the bytes not yet copied; plain stretches are appended whole when an escape or the
    // end is reached.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char escape = escape_table[c];
        if (escape == 0) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        out += '\\';
        if (escape == 'u') {
            const char code[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(code, sizeof code);
        } else {
            out += escape;
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

void write_float(std::string& out, double value) {
    // JSON has no notation for NaN or the infinities, so they are written as null and read back as
    // Null, not Float.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The text always has a fraction or an exponent, so 2.0 reads back as a Float and not as an
    // integer.
    out += text::shortest(value);
}

// Adds to what out already holds; nothing is cleared.
void write(std::string& out, const Value& value) {
    Writer(out, false).value(value);
}

std::string write(const Value& value) {
    std::string out;
    write(out, value);
    return out;
}

std::string write_pretty(const Value& value) {
    std::string out;
    Writer(out, true).value(value);
    return out;
}

}  // namespace tl::json
