// The expression language of recipe numbers: tokens, the recursive-descent grammar and the
// built-in functions.
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "recipe/scalar.hpp"
#include "tl-base/text.hpp"

namespace quillmere::recipe {
namespace {

// Computes the value of an expression while parsing it, without building a tree. evaluate splits
// the text into tokens, then parse_sum calls parse_product, which calls parse_power, so deeper
// functions bind tighter; brackets and function arguments start again at parse_sum. They all share
// the cursor `next` in ExprParser, and each leaves it just after what it has used. An error goes
// straight up through every level, and evaluate finally checks that no token is left.
constexpr double degrees_to_radians = 0.017453292519943295;
constexpr double radians_to_degrees = 57.29577951308232;
constexpr double pi = 3.141592653589793;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_name_char(char c) {
    return is_ascii_letter(c) || is_digit(c) || c == '_';
}
bool is_operator(char c) {
    return std::string_view("+-*/^(),%").find(c) != std::string_view::npos;
}

// The scalar value starting at `at` and its length in bytes. Recipe text is valid UTF-8; a
// stray byte in text built some other way reads as U+FFFD, one byte long.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length of the sequence; 0 marks a continuation byte, which cannot
    // start one.
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    if (length == 0 || at + length > text.size()) return {U'\uFFFD', 1};
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C2 A0
    // that leaves 2, and (2 << 6) | 0x20 gives U+00A0.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80) return {U'\uFFFD', 1};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, length};
}

// The length of the number starting at `at`: digits and points, then an exponent when one
// with at least one digit follows.
std::size_t number_length(std::string_view text, std::size_t at) {
    // Any run of digits and points is taken whole, so 1.2.3 reaches parse_f64 as one piece.
    std::size_t end = at;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t digits = end + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        std::size_t past = digits;
        while (past < text.size() && is_digit(text[past])) ++past;
        // Without a digit the `e` is not part of the number: 2e+3 is four characters long, but 2em
        // is the number 2 followed by the name em.
        if (past > digits) end = past;
    }
    return end - at;
}

std::string token_text(const Token& t) {
    switch (t.kind) {
        case Token::Kind::Number:
            // A number is printed again from its value, so the message may spell it differently
            // from the recipe.
            return number_text(t.number);
        case Token::Kind::Name:
            return std::string(t.name);
        case Token::Kind::Operator:
            break;
    }
    return std::string(1, t.op);
}

// False once the tokens run out, so callers can test for an operator without checking for the end
// first.
bool is_op(const ExprParser& p, char op) {
    return p.next < p.tokens.size() && p.tokens[p.next].kind == Token::Kind::Operator &&
           p.tokens[p.next].op == op;
}

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// After an operand: "^" and a power, applied to it (so "^" is right-associative).
std::expected<double, std::string> exponent_step(ExprParser& p, double base) {
    if (!is_op(p, '^')) return base;
    ++p.next;
    // Going through parse_power allows a sign in the exponent, so 2^-1 is 0.5, and makes 2^3^2
    // equal 2^9, which is 512.
    auto exponent = parse_power(p);
    if (!exponent) return exponent;
    return std::pow(base, *exponent);
}

std::expected<double, std::string> function_call(ExprParser& p, std::string_view name) {
    // Relies on parse_power having seen both tokens.
    p.next += 2;  // the name and "("
    std::vector<double> args;
    for (;;) {
        // At least one argument is required: for min() this call meets the `)` and fails, so
        // call_function gets a non-empty list from here.
        auto arg = parse_sum(p);
        if (!arg) return arg;
        args.push_back(*arg);
        if (!is_op(p, ',')) break;
        ++p.next;
    }
    if (!is_op(p, ')')) return fail(fmt::format("missing `)` after {}(", name));
    ++p.next;
    auto value = call_function(name, args);
    if (!value) return value;
    // The result of a call is an operand like any other, so min(2, 3)^2 is 4.
    return exponent_step(p, *value);
}

// The smallest (or largest) of the values that are numbers: infinity (or minus infinity) when
// none is.
double smallest(std::span<const double> values) {
    double m = std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (v < m) m = v;
    }
    return m;
}
double largest(std::span<const double> values) {
    double m = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (v > m) m = v;
    }
    return m;
}

}  // namespace

// Name tokens are views into `text`, which must therefore outlive the returned list.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A point starts a number only when a digit follows, as in .5; a lone point falls through
        // to the error at the end.
        if (is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1]))) {
            const std::size_t length = number_length(text, at);
            const std::string_view digits = text.substr(at, length);
            const auto value = tl::text::parse_f64(digits);
            if (!value) return fail(fmt::format("bad number `{}`", digits));
            tokens.push_back({Token::Kind::Number, *value, {}, 0});
            at += length;
        } else if (is_ascii_letter(c) || c == '_') {
            std::size_t end = at + 1;
            while (end < text.size() && is_name_char(text[end])) ++end;
            tokens.push_back({Token::Kind::Name, 0, text.substr(at, end - at), 0});
            at = end;
        } else if (is_operator(c)) {
            tokens.push_back({Token::Kind::Operator, 0, {}, c});
            ++at;
        } else {
            // Plain spaces come here too. Decoding the whole character recognizes white space
            // beyond ASCII and lets the message show a complete character instead of a single
            // byte.
            const auto [scalar, length] = decode(text, at);
            if (tl::text::is_white_space(scalar)) {
                at += length;
                continue;
            }
            std::string character;
            tl::text::append_utf8(character, scalar);
            return fail(fmt::format("unexpected `{}` in `{}`", character, text));
        }
    }
    return tokens;
}

std::expected<double, std::string> parse_sum(ExprParser& p) {
    auto total = parse_product(p);
    if (!total) return total;
    double value = *total;
    while (is_op(p, '+') || is_op(p, '-')) {
        // Folding into `value` from the left makes 7 - 2 - 1 equal 4.
        const char op = p.tokens[p.next++].op;
        auto rhs = parse_product(p);
        if (!rhs) return rhs;
        value = op == '+' ? value + *rhs : value - *rhs;
    }
    return value;
}

std::expected<double, std::string> parse_product(ExprParser& p) {
    auto first = parse_power(p);
    if (!first) return first;
    double value = *first;
    while (is_op(p, '*') || is_op(p, '/') || is_op(p, '%')) {
        const char op = p.tokens[p.next++].op;
        auto rhs = parse_power(p);
        if (!rhs) return rhs;
        if (op == '*') {
            value *= *rhs;
        } else if (*rhs == 0) {
            return fail("division by zero");
        } else {
            // fmod keeps the sign of the left side, so -7 % 3 is -1.
            value = op == '/' ? value / *rhs : std::fmod(value, *rhs);
        }
    }
    return value;
}

std::expected<double, std::string> parse_power(ExprParser& p) {
    // Any number of leading "+" signs change nothing.
    while (is_op(p, '+')) ++p.next;
    // Reached by an empty expression and by one that stops after an operator, such as `2 +`.
    if (p.next >= p.tokens.size()) return fail("incomplete expression");
    const Token& t = p.tokens[p.next];
    switch (t.kind) {
        case Token::Kind::Number:
            ++p.next;
            return exponent_step(p, t.number);
        case Token::Kind::Name: {
            // Only a following bracket makes a name a function, so a dimension called min can
            // still be used on its own.
            if (p.next + 1 < p.tokens.size() &&
                p.tokens[p.next + 1].kind == Token::Kind::Operator &&
                p.tokens[p.next + 1].op == '(') {
                return function_call(p, t.name);
            }
            ++p.next;
            // Tested before the parameters, so a dimension named pi is never looked up.
            if (t.name == "pi") return exponent_step(p, pi);
            const auto found = p.params.find(t.name);
            if (found == p.params.end()) return fail(fmt::format("unknown dimension `{}`", t.name));
            return exponent_step(p, found->second);
        }
        case Token::Kind::Operator:
            break;
    }
    if (t.op == '-') {
        // The sign takes a whole power, so the exponent binds tighter: -2^2 is -4.
        ++p.next;
        // Calling itself also accepts repeated signs: --2 is 2.
        auto value = parse_power(p);
        if (!value) return value;
        return -*value;
    }
    if (t.op == '(') {
        ++p.next;
        auto value = parse_sum(p);
        if (!value) return value;
        if (!is_op(p, ')')) return fail("missing `)`");
        ++p.next;
        return exponent_step(p, *value);
    }
    return fail(fmt::format("unexpected `{}`", t.op));
}

std::expected<void, std::string> expect_one_argument(std::string_view name, std::size_t count) {
    if (count != 1) return fail(fmt::format("{}() takes 1 argument(s)", name));
    return {};
}

std::expected<double, std::string> call_function(std::string_view name,
                                                 std::span<const double> args) {
    // min and max take any number of arguments and have no arity check.
    if (name == "min") return smallest(args);
    if (name == "max") return largest(args);
    if (name == "atan2") {
        if (args.size() != 2) return fail("atan2() takes 2 argument(s)");
        // Takes y first and answers in degrees: atan2(1, 1) is 45.
        return std::atan2(args[0], args[1]) * radians_to_degrees;
    }
    if (name == "clamp") {
        if (args.size() != 3) return fail("clamp() takes 3 argument(s)");
        // Sorting the bounds lets them come in either order: clamp(12, 10, 0) is 10. If one bound
        // is not a number, both ends become the other bound, and so does any numeric x.
        const double bounds[] = {args[1], args[2]};
        const double low = smallest(bounds);
        const double high = largest(bounds);
        // Both bounds not numbers: no range to limit to, so no value.
        if (low > high) return std::numeric_limits<double>::quiet_NaN();
        double x = args[0];
        if (x < low) x = low;
        if (x > high) x = high;
        return x;
    }

    using One = double (*)(double);
    struct Unary {
        std::string_view name;
        One apply;
    };
    // Angles are in degrees, and round takes halves away from zero, so round(-2.5) is -3. A new
    // one-argument function needs only a row here.
    static constexpr Unary unary[] = {
        {"abs", [](double x) { return std::fabs(x); }},
        {"sqrt", [](double x) { return std::sqrt(x); }},
        {"sin", [](double x) { return std::sin(x * degrees_to_radians); }},
        {"cos", [](double x) { return std::cos(x * degrees_to_radians); }},
        {"tan", [](double x) { return std::tan(x * degrees_to_radians); }},
        {"round", [](double x) { return std::round(x); }},
        {"floor", [](double x) { return std::floor(x); }},
        {"ceil", [](double x) { return std::ceil(x); }},
    };
    for (const auto& f : unary) {
        if (f.name != name) continue;
        if (auto arity = expect_one_argument(name, args.size()); !arity) {
            return std::unexpected(std::move(arity.error()));
        }
        // Tested beforehand because std::sqrt would return a value that is not a number instead of
        // an error.
        if (name == "sqrt" && args[0] < 0) return fail("sqrt of a negative number");
        return f.apply(args[0]);
    }
    return fail(fmt::format("unknown function `{}`", name));
}

std::expected<double, std::string> evaluate(const ParamValues& params,
                                            std::string_view expression) {
    // Counts bytes. It also bounds the recursion of the parser, since every nested bracket or sign
    // takes at least one byte.
    if (expression.size() > max_expression_bytes) {
        return fail("expression longer than 240 characters");
    }
    const auto tokens = tokenize(expression);
    if (!tokens) return fail(tokens.error());
    ExprParser parser{*tokens, 0, params};
    auto value = parse_sum(parser);
    if (!value) return value;
    // parse_sum stops at the first token it cannot use without calling that an error. For `2 3` it
    // returns 2 and leaves the 3, which is reported here.
    if (parser.next < tokens->size()) {
        return fail(
            fmt::format("unexpected `{}` in `{}`", token_text((*tokens)[parser.next]), expression));
    }
    return value;
}

}  // namespace quillmere::recipe
