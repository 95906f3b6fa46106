/*
 * Checks Value on its own: the kind chosen from a C++ number, equality, and building objects and
 * arrays by hand.
 */
#include "tl-base/json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace tl::json {
namespace {

// The sign of the value picks the kind, not the C++ type, so an int of 5 matches a parsed 5.
// as_number converts to double, which rounds the largest unsigned value up to 2^64.
TEST(Value, SignedIntegersKeepTheirKindByValue) {
    EXPECT_EQ(Value(5).kind(), Kind::UInt);
    EXPECT_EQ(Value(-5).kind(), Kind::Int);
    EXPECT_EQ(Value(std::int64_t{0}).kind(), Kind::UInt);
    EXPECT_EQ(Value(std::uint8_t{7}).as_uint(), 7u);
    EXPECT_EQ(Value(2.5f).as_float(), 2.5);
    EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_number(), 18446744073709551616.0);
    EXPECT_EQ(Value(-3).as_number(), -3.0);
    EXPECT_THROW((void)Value("3").as_number(), std::logic_error);
}

// 1 and 1.0 differ in kind, while -0 and -0.0 are both floats with the same bits.
TEST(Value, EqualityComparesKindsOrderAndFloatBits) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"1", "1", true},
        {"1", "1.0", false},
        {"-0", "0.0", false},
        {"-0.0", "-0", true},
        {"[1,2]", "[2,1]", false},
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},
        {R"({"a":1,"a":2})", R"({"a":1})", false},
        {R"({"a" : [ 1 , {} ] })", R"({"a":[1,{}]})", true},  // positions are ignored
        {R"("x")", R"(["x"])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*parse(c.a) == *parse(c.b), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(Value, BuildsAndFindsMembers) {
    Value v = Value::object();
    // add returns the stored value, which allows the chained push. The second "a" does not
    // overwrite the first, so find still gives 1.
    v.add("a", 1);
    v.add("b", Value::array()).push("x");
    v.add("a", 2);
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(v.find("a")->as_uint(), 1u);
    EXPECT_EQ(v.find("b")->as_array().front().as_string(), "x");
    EXPECT_EQ(v.find("c"), nullptr);
    EXPECT_EQ(Value(3).find("a"), nullptr);
    EXPECT_THROW(Value(3).push(1), std::bad_variant_access);
}

}  // namespace
}  // namespace tl::json
