// updates.json: reading, writing and what a recorded time holds back.
#include <gtest/gtest.h>

#include "records/settings.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

// A missing key and an explicit null both read as no time, and unknown keys are passed over. In
// the array form the value is taken by position, so "[7]" gives 7.
TEST(UpdateCheck, Reads) {
    struct Row {
        std::string_view name;
        std::string_view json;
        std::optional<std::uint64_t> checked;
    };
    const Row rows[] = {
        {"empty object", "{}", std::nullopt},
        {"null", R"({"checked":null})", std::nullopt},
        {"a time", R"({"checked":1718000000})", 1718000000},
        {"largest", R"({"checked":18446744073709551615})", 18446744073709551615u},
        {"other keys", R"({"version":"1.2.0","checked":5,"x":[1]})", 5},
        {"array form", "[7]", 7},
        {"empty array form", "[]", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto checked = Checked::from_json(row.json);
        // ASSERT rather than EXPECT, because the next line dereferences the result; the error text
        // is only evaluated on failure.
        ASSERT_TRUE(checked) << row.name << ": " << checked.error();
        EXPECT_EQ(checked->checked, row.checked) << row.name;
    }
}

// Columns count from 1, and a wrong value is reported at its last character: in {"checked":1.5}
// the 5 stands at column 14. A repeated key is reported at its closing quote, column 22, before
// its second value is read.
TEST(UpdateCheck, Refusals) {
    const testing::Refusal rows[] = {
        {"a fraction", R"({"checked":1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 14"},
        {"negative", R"({"checked":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 13"},
        {"a string", R"({"checked":"1718000000"})",
         "invalid type: string \"1718000000\", expected u64 at line 1 column 23"},
        {"twice", R"({"checked":1,"checked":2})", "duplicate field `checked` at line 1 column 22"},
        {"not a record", "true",
         "invalid type: boolean `true`, expected struct Checked at line 1 column 4"},
        {"two values", "[1,2]", "trailing characters at line 1 column 4"},
        {"text after", "{} {}", "trailing characters at line 1 column 4"},
    };
    testing::expect_refusals(rows, [](std::string_view b) { return Checked::from_json(b); });
}

// Writing keeps only what the record holds: an absent time becomes null, and the unknown key
// "other" does not survive a read and a write.
TEST(UpdateCheck, Writes) {
    EXPECT_EQ(Checked{1718000000}.to_json(), R"({"checked":1718000000})");
    EXPECT_EQ(Checked{}.to_json(), R"({"checked":null})");
    const auto lost = Checked::from_json(R"({"checked":3,"other":1})");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->to_json(), R"({"checked":3})");
}

// The limit is exclusive: an age of 86,399 seconds is recent and 86,400 is not. Age 0 counts as
// recent, while a future time or no time does not.
TEST(UpdateCheck, ADayHoldsTheCheckBack) {
    const std::uint64_t now = 1'718'086'400;
    EXPECT_TRUE(update_check_is_recent(Checked{now - 86'399}, now));
    EXPECT_FALSE(update_check_is_recent(Checked{now - 86'400}, now));
    EXPECT_TRUE(update_check_is_recent(Checked{now}, now));
    EXPECT_FALSE(update_check_is_recent(Checked{now + 1}, now));  // a time in the future
    EXPECT_FALSE(update_check_is_recent(Checked{}, now));
}

}  // namespace
}  // namespace quillmere::records
