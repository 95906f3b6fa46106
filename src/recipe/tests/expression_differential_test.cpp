// Generated expressions, valid and broken, resolved here and by an independent evaluator
// written in Python (expression_oracle.py): both must agree on every value, bit for bit, and
// on every message.
#include <gtest/gtest.h>

#include <unistd.h>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recipe/scalar.hpp"
#include "tl-base/text.hpp"

namespace quillmere::recipe {
namespace {

// The command line hands the oracle only two file paths, so it needs the same names and values on
// its own side; change both together. The parameter pi must lose to the constant of that name, and
// big sits just under the limit of 10000, so big + 2 is already out of range.
const ParamValues params{{"w", 10},      {"wall", 2.5}, {"h", -3},   {"big", 9999},
                         {"tiny", 1e-9}, {"pi", 99},    {"x_1", 0.5}};

// Random expressions from the grammar, with a share of faults mixed in: missing and stray
// parentheses, unknown names and functions, wrong argument counts, stray characters, numbers
// with two points, juxtaposed operands and texts past the length limit.
class Generator {
  public:
    // One seed gives the same texts on every run of a build. Another toolchain may give others,
    // because the standard fixes neither the algorithm of uniform_int_distribution nor the order
    // in which the operands of + are evaluated.
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string expression() {
        std::string s = sum(0);
        if (chance(2)) {
            // At a character boundary: recipe text is always valid UTF-8.
            std::size_t at = pick(s.size() + 1);
            while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
            // pick(s.size() + 1) lets the junk land at the very end too. Inside a character, at
            // steps back over bytes of the form 10xxxxxx: for U+00A0, stored as C2 A0, a position
            // on A0 moves to C2.
            s.insert(at, junk());
        }
        if (chance(2)) s = blank() + s + blank();
        // Grows the text to at least 241 bytes, one past the limit of 240.
        if (chance(1)) {
            while (s.size() < 241) s += " + " + sum(0);
        }
        return s;
    }

  private:
    // Draws 0 to 99, so chance(2) holds for 0 and 1 only.
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
    // Gives an index from 0 to n - 1. n must not be 0, since n - 1 would wrap round to the largest
    // size_t.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }
    template <class T>
    const T& one_of(const std::vector<T>& v) {
        return v[pick(v.size())];
    }

    // Repeated entries act as weights: three of the nine are empty, so a third of the draws add no
    // space.
    std::string blank() {
        static const std::vector<std::string> blanks = {"",   "",       "",       " ",     "  ",
                                                        "\t", "\u00A0", "\u2003", "\u3000"};
        return one_of(blanks);
    }
    // Some entries are valid tokens, so the text may still evaluate afterwards: "2" put into "10"
    // can give "120".
    std::string junk() {
        static const std::vector<std::string> junk = {"#",     "é",  ")", "(", ",", "2", "x",
                                                      "1.2.3", "..", "×", "^", "%", "e", "$"};
        return one_of(junk);
    }

    std::string number() {
        switch (pick(12)) {
            case 0:
                return std::to_string(pick(10));
            case 1:
                return std::to_string(pick(100000));
            case 2:
                return "." + std::to_string(pick(100));
            case 3:
                return std::to_string(pick(100)) + "." + std::to_string(pick(1000));
            case 4:
                return std::to_string(pick(10)) + "e" + std::to_string(pick(5));
            case 5:
                // Exponents down to -399 go below the smallest double, about 5e-324, so some of
                // these round to zero.
                return std::to_string(pick(10)) + "E-" + std::to_string(pick(400));
            case 6:
                // 1e300 to 1e499, on both sides of the largest double, about 1.8e308.
                return chance(30) ? "1e" + std::to_string(300 + pick(200)) : "1e3";
            case 7:
                return "0";
            case 8:
                return "0.1";
            case 9:
                return std::to_string(pick(10)) + ".";
            case 10:
                return "2.5";
            default:
                return chance(20) ? "1.2.3" : std::to_string(pick(360));
        }
    }

    std::string name() {
        static const std::vector<std::string> known = {"w", "wall", "h", "tiny", "pi", "x_1"};
        // big is a real parameter, but in this list it comes up in only about 1 of 70 names. The
        // rest fail as unknown names, among them function names without a call.
        static const std::vector<std::string> odd = {"big", "PI", "q", "sqrt", "w2", "_", "min"};
        return chance(90) ? one_of(known) : one_of(odd);
    }

    // A function name and how many arguments to give it (now and then a wrong count).
    std::pair<std::string, std::size_t> function() {
        static const std::vector<std::pair<std::string, std::size_t>> functions = {
            {"min", 2},  {"max", 3},   {"abs", 1},   {"sqrt", 1},  {"sin", 1},
            {"cos", 1},  {"tan", 1},   {"atan2", 2}, {"round", 1}, {"floor", 1},
            {"ceil", 1}, {"clamp", 3}, {"min", 1},   {"max", 1}};
        static const std::vector<std::string> odd = {"foo", "pi", "Max"};
        if (chance(5)) return {one_of(odd), 1};
        auto f = one_of(functions);
        // Draws 0 to 4 arguments, which may hit the right count again; 0 gives an empty call such
        // as "sin()".
        if (chance(8)) f.second = pick(5);
        return f;
    }

    std::string operand(int depth) {
        // Beyond depth 3 only a number or a name is possible, which ends the recursion. Above
        // that, a bracket or a call each takes two of the eight choices.
        const std::size_t choice = depth > 3 ? pick(2) : pick(8);
        switch (choice) {
            case 0:
                return number();
            case 1:
                return name();
            case 2:
            case 3: {
                const bool closed = !chance(5);
                return "(" + sum(depth + 1) + (closed ? ")" : "");
            }
            case 4:
                return "-" + blank() + operand(depth + 1);
            case 5:
                return "+" + operand(depth + 1);
            default: {
                const auto [f, args] = function();
                std::string call = f + blank() + "(";
                for (std::size_t i = 0; i < args; ++i) {
                    if (i > 0) call += "," + blank();
                    call += sum(depth + 1);
                }
                if (!chance(5)) call += ")";
                return call;
            }
        }
    }

    std::string power(int depth) {
        std::string s = operand(depth);
        if (chance(15)) s += blank() + "^" + blank() + (chance(30) ? "-" : "") + operand(depth + 1);
        return s;
    }

    std::string sum(int depth) {
        static const std::vector<std::string> ops = {"+", "-", "*", "/", "%", "^"};
        std::string s = power(depth);
        // From depth 3 on a sum is a single power; before that it gets up to two more terms, which
        // keeps the texts short.
        const std::size_t terms = depth > 2 ? 0 : pick(3);
        for (std::size_t i = 0; i < terms; ++i) {
            s += blank() + (chance(2) ? "" : one_of(ops)) + blank() + power(depth + 1);
        }
        return s;
    }

    std::mt19937 rng_;
};

// The loop variable is unsigned so that bytes from 0x80 up give an index of 0 to 15 and not a
// negative one: "é" becomes "c3a9".
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(ExpressionDifferential, AgreesWithAnIndependentEvaluator) {
    constexpr int count = 20000;
    Generator generate(20260317);
    std::vector<std::string> expressions;
    for (int i = 0; i < count; ++i) expressions.push_back(generate.expression());

    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string dir_template = ::testing::TempDir() + "/expressions-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    const std::string dir = dir_template;
    const std::string in_path = dir + "/expressions.txt";
    const std::string out_path = dir + "/oracle.txt";
    {
        // The inner scope closes the file, and so flushes it, before the oracle opens it. Hex
        // keeps each expression on one line whatever characters it has.
        std::ofstream in(in_path);
        for (const auto& e : expressions) in << 'e' << hex(e) << '\n';
    }
    const std::string command = std::string("python3 ") + QM_SOURCE_DIR +
                                "/src/recipe/tests/expression_oracle.py '" + in_path + "' '" +
                                out_path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream out(out_path);
    std::string line;
    int compared = 0, values = 0;
    for (const auto& e : expressions) {
        // Answers are matched by position alone: the oracle has to write one line per expression,
        // in input order.
        ASSERT_TRUE(std::getline(out, line)) << "the oracle stopped before `" << e << "`";
        const auto ours = eval_expression(params, Scalar{Scalar::Expression{e}}, "v");
        if (line.starts_with("ok ")) {
            const auto theirs = tl::text::parse_f64(std::string_view(line).substr(3));
            ASSERT_TRUE(theirs) << line;
            ASSERT_TRUE(ours) << "`" << e << "`: ours " << ours.error() << ", oracle " << line;
            // Comparing bits tells -0.0 from 0.0, which == would take as equal, and allows no
            // rounding difference.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*ours), std::bit_cast<std::uint64_t>(*theirs))
                << "`" << e << "`: ours " << *ours << ", oracle " << line;
            ++values;
        } else {
            ASSERT_FALSE(ours) << "`" << e << "`: ours " << *ours << ", oracle " << line;
            EXPECT_EQ("err " + ours.error(), line) << "`" << e << "`";
        }
        ++compared;
    }
    EXPECT_EQ(compared, count);
    // QM_KEEP_ORACLE keeps both files for a look at what was generated.
    if (!std::getenv("QM_KEEP_ORACLE")) std::remove(in_path.c_str());
    if (!std::getenv("QM_KEEP_ORACLE")) std::remove(out_path.c_str());
    // The directory goes last because std::remove deletes it only when it is empty.
    if (!std::getenv("QM_KEEP_ORACLE")) std::remove(dir.c_str());
    // The generator must reach both sides often.
    EXPECT_GT(values, count / 10);
    // With 20000 expressions, more than 2000 and fewer than 18000 must give a value.
    EXPECT_LT(values, count - count / 10);
}

}  // namespace
}  // namespace quillmere::recipe
