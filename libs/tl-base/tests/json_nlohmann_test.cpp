// Differential test against nlohmann::json on generated documents: the same values, member
// order, number kinds and float bits, and our written text read back by nlohmann.
#include "tl-base/json.hpp"
#include "tl-base/record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <random>

namespace tl::json {
namespace {

using Theirs = nlohmann::ordered_json;

// Writes random JSON text with the variety a parser must handle: blanks, escapes, non-ASCII,
// repeated keys, every number form.
class Generator {
  public:
    // The seed fixes the whole sequence of documents for a given standard library, so a failure
    // can be repeated.
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // `value` writes the blanks before itself, so only the trailing ones are added here.
    std::string document() {
        std::string out;
        value(out, 0);
        blanks(out);
        return out;
    }

  private:
    // Uniform over 0 to n - 1. `n` must be at least 1, since n - 1 would wrap.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    void blanks(std::string& out) {
        // Each further blank has a chance of one in four, so runs of any length occur but long
        // ones are rare.
        static constexpr char set[] = {' ', '\t', '\n', '\r'};
        while (pick(4) == 0) out += set[pick(4)];
    }

    void value(std::string& out, int depth) {
        blanks(out);
        // Beyond depth 5 only the six scalar choices remain, so at most six containers nest and
        // the recursion ends. Numbers and strings hold two choices each and come up more often.
        const std::size_t choice = depth > 5 ? pick(6) : pick(8);
        switch (choice) {
            case 0:
                out += "null";
                break;
            case 1:
                out += pick(2) ? "true" : "false";
                break;
            case 2:
            case 3:
                number(out);
                break;
            case 4:
            case 5:
                string(out);
                break;
            case 6: {
                out += '[';
                // Zero to five elements, so empty arrays and nested ones both occur.
                const std::size_t n = pick(6);
                for (std::size_t i = 0; i < n; ++i) {
                    if (i) out += ',';
                    value(out, depth + 1);
                }
                blanks(out);
                out += ']';
                break;
            }
            default: {
                out += '{';
                const std::size_t n = pick(6);
                for (std::size_t i = 0; i < n; ++i) {
                    if (i) out += ',';
                    blanks(out);
                    // Few distinct keys, so that repeats are common.
                    if (pick(2)) {
                        // Only k0 to k3 are possible here; the other branch makes keys with
                        // escapes and non-ASCII text.
                        out += "\"k" + std::to_string(pick(4)) + "\"";
                    } else {
                        string(out);
                    }
                    blanks(out);
                    out += ':';
                    value(out, depth + 1);
                }
                blanks(out);
                out += '}';
            }
        }
    }

    // Four cases aim at particular forms; the other half of the draws falls to the default.
    void number(std::string& out) {
        switch (pick(8)) {
            case 0:
                out += std::to_string(rng_());
                break;
            case 1:
                // The remainder may be 0, which writes `-0`.
                out += "-" + std::to_string(rng_() % 1000);
                break;
            case 2: {  // near and beyond the 64-bit limits
                // The largest unsigned and the smallest signed 64-bit integers, each followed by
                // the first value beyond it, where a parser has to change the number kind.
                static const char* edges[] = {"18446744073709551615",
                                              "18446744073709551616",
                                              "-9223372036854775808",
                                              "-9223372036854775809",
                                              "123456789012345678901234567890",
                                              "-0",
                                              "0"};
                out += edges[pick(std::size(edges))];
                break;
            }
            case 3: {  // any finite double, in its shortest form and in long forms
                double d;
                // Random bits can be an infinity or a NaN, which JSON cannot write, so those are
                // drawn again.
                do {
                    d = std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>()(rng_));
                } while (!std::isfinite(d));
                char buffer[64];
                // 17 significant digits are enough to identify any double, and 25 make the parser
                // round a longer text to the same bits. Even the longest result fits the buffer.
                const int precision = pick(2) ? 17 : 25;
                std::snprintf(buffer, sizeof buffer, pick(2) ? "%.*e" : "%.*g", precision, d);
                out += buffer;
                break;
            }
            default: {  // decimal literals as people write them
                out += pick(3) == 0 ? "-" : "";
                // `to_string` writes no leading zeros, which JSON forbids.
                out += std::to_string(pick(100000));
                if (pick(2)) out += "." + std::to_string(pick(1000000));
                if (pick(3) == 0) {
                    out += pick(2) ? "e" : "E";
                    out += pick(3) == 0 ? "-" : pick(2) ? "+" : "";
                    // With at most 99999 before the point and an exponent up to 299, the value
                    // stays below the largest double.
                    out += std::to_string(pick(300));
                }
            }
        }
    }

    // The pieces are JSON source text, so a doubled backslash here is one in the document.
    // Surrogate pairs and multi-byte characters are whole pieces, which keeps every generated
    // string valid.
    void string(std::string& out) {
        static const char* pieces[] = {
            "a",
            "Z",
            " ",
            "0",
            "\\\"",
            "\\\\",
            "\\/",
            "\\b",
            "\\f",
            "\\n",
            "\\r",
            "\\t",
            "\\u0000",
            "\\u001f",
            "\\u00e9",
            "\\u20AC",
            "\\uD834\\uDD1E",
            "\\ud83d\\ude00",
            "\xc3\xa9",
            "\xe2\x82\xac",
            "\xf0\x9f\x98\x80",
            "\x7f",
            "long run of plain text",
        };
        out += '"';
        const std::size_t n = pick(8);
        for (std::size_t i = 0; i < n; ++i) out += pieces[pick(std::size(pieces))];
        out += '"';
    }

    // All choices draw from this one engine, so adding or removing a single `pick` changes
    // everything generated after it.
    std::mt19937 rng_;
};

// Compares our tree with nlohmann's; `path` names the place of the first difference.
void expect_same(const Value& ours, const Theirs& theirs, const std::string& path) {
    // The kind is asserted before the value is fetched, because nlohmann's `get` throws on a
    // mismatch. A failed ASSERT leaves only the current call; the callers above go on with the
    // next element.
    switch (ours.kind()) {
        case Kind::Null:
            EXPECT_TRUE(theirs.is_null()) << path;
            break;
        case Kind::Bool:
            ASSERT_TRUE(theirs.is_boolean()) << path;
            EXPECT_EQ(ours.as_bool(), theirs.get<bool>()) << path;
            break;
        case Kind::UInt:
            ASSERT_TRUE(theirs.is_number_unsigned()) << path;
            EXPECT_EQ(ours.as_uint(), theirs.get<std::uint64_t>()) << path;
            break;
        case Kind::Int:
            // nlohmann's `is_number_integer` is true for unsigned numbers as well, so those have
            // to be ruled out separately.
            ASSERT_TRUE(theirs.is_number_integer() && !theirs.is_number_unsigned()) << path;
            EXPECT_EQ(ours.as_int(), theirs.get<std::int64_t>()) << path;
            break;
        case Kind::Float:
            // nlohmann reads "-0" as the integer 0; we read it as -0.0, as serde_json does.
            if (ours.as_float() == 0 && std::signbit(ours.as_float()) &&
                theirs.is_number_integer()) {
                EXPECT_EQ(theirs.get<std::int64_t>(), 0) << path;
                break;
            }
            ASSERT_TRUE(theirs.is_number_float()) << path << " " << theirs.dump();
            // Comparing the bits catches a rounding difference in the last place and tells 0.0
            // from -0.0, which `==` would not.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(ours.as_float()),
                      std::bit_cast<std::uint64_t>(theirs.get<double>()))
                << path;
            break;
        case Kind::String: {
            ASSERT_TRUE(theirs.is_string()) << path;
            EXPECT_EQ(ours.as_string(), theirs.get<std::string>()) << path;
            std::string written;
            write_string(written, ours.as_string());
            EXPECT_EQ(written, theirs.dump()) << path;  // the same escaping
            break;
        }
        case Kind::Array: {
            ASSERT_TRUE(theirs.is_array()) << path;
            const auto& elements = ours.as_array();
            // The sizes must match before the loop indexes both sides.
            ASSERT_EQ(elements.size(), theirs.size()) << path;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                expect_same(elements[i], theirs[i], path + "[" + std::to_string(i) + "]");
            }
            break;
        }
        case Kind::Object: {
            // nlohmann keeps one entry per key: the last value at the place of the first.
            ASSERT_TRUE(theirs.is_object()) << path;
            // Our object can hold repeated keys, so they are folded first: `{"k1": 1, "k2": 2,
            // "k1": 3}` is compared as k1 with 3, then k2 with 2.
            const auto members = last_value_members(ours.as_object());
            ASSERT_EQ(members.size(), theirs.size()) << path;
            auto it = theirs.items().begin();
            // Both sides advance together, which checks the order of the members as well as their
            // values; the equal sizes keep `it` within range.
            for (const Member* m : members) {
                EXPECT_EQ(m->key, it.key()) << path;
                expect_same(m->value, it.value(), path + "." + m->key);
                ++it;
            }
            break;
        }
    }
}

TEST(NlohmannDifferential, GeneratedDocumentsReadTheSame) {
    Generator generator(20240611);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = generator.document();
        const auto ours = parse(text);
        // Every generated document is valid, so a refusal is a failure, and `*ours` may be used
        // only after this.
        ASSERT_TRUE(ours) << text << "\n" << ours.error().with_position();
        const Theirs theirs = Theirs::parse(text);
        expect_same(*ours, theirs, "$");
        // What we write, nlohmann reads back to the same values.
        const std::string written = write(*ours);
        // The written text goes through both parsers, so this compares two readings of our output.
        expect_same(*parse(written), Theirs::parse(written), "written $");
        EXPECT_EQ(*parse(written), *ours) << text;
        // A failed ASSERT inside `expect_same` does not end this test, so the flag is checked
        // here. Stopping at the first bad document shows its text once and avoids a flood of
        // follow-on failures.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "document: " << text;
            return;
        }
    }
}

TEST(NlohmannDifferential, BothRefuseBrokenDocuments) {
    Generator generator(7);
    // The damage has its own engine, so the generator's sequence does not depend on it.
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        std::string text = generator.document();
        // Cut the text short or drop one byte; the result may still be valid.
        if (text.empty()) continue;
        // `at` is a valid index, from 0 to size - 1. Cutting at 0 leaves an empty text.
        const std::size_t at = rng() % text.size();
        if (rng() % 2) {
            text.resize(at);
        } else {
            // Dropping a byte can split a multi-byte character, so malformed UTF-8 is covered too.
            text.erase(at, 1);
        }
        const auto ours = parse(text);
        // nlohmann takes a number beyond the float range as infinity; we refuse it.
        if (!ours && ours.error().message == "number out of range") continue;
        // `accept` only reports whether the text parses and does not throw. The two verdicts must
        // agree either way, since some damaged texts are still valid: `12` without its last byte
        // is `1`.
        EXPECT_EQ(ours.has_value(), Theirs::accept(text)) << text;
    }
}

}  // namespace
}  // namespace tl::json
