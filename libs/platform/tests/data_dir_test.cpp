/*
 * Checks how the application's data folder is chosen from environment variables. Most of the work
 * is a table: each row gives a made-up environment and either the folder or the failure sentence
 * expected from resolve_data_dir, so the machine's real variables play no part. A separate test
 * covers the reader for the real process environment.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "platform/data_dir.hpp"

namespace tl::platform {
namespace {

struct DirCase {
    const char* what;
    // An absent key stands for an unset variable, while a key with "" is set but empty; the two
    // lead to different results.
    std::map<std::string, std::string, std::less<>> env;
    std::string expected;  // the folder, or the failure sentence
    bool fails = false;
};

void PrintTo(const DirCase& c, std::ostream* os) {
    *os << c.what;
}

class DataDir : public ::testing::TestWithParam<DirCase> {};

TEST_P(DataDir, ResolvesAsTheOverridesSay) {
    const auto& c = GetParam();
    auto dir = resolve_data_dir(fixed_environment(c.env));
    if (c.fails) {
        // The message operand is evaluated only if the assertion fails, which is just when `dir`
        // holds a path; the other branch does the same with error().
        ASSERT_FALSE(dir.has_value()) << dir->string();
        EXPECT_EQ(dir.error(), c.expected);
    } else {
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_EQ(dir->string(), c.expected);
    }
}

// The rows fix the order of precedence: the two override variables first, then XDG_DATA_HOME, then
// HOME with .local/share. An override is used as given, while the defaults get the application's
// folder name appended. A relative XDG_DATA_HOME is skipped, but a relative or empty override is
// an error and does not fall through to the next variable.
INSTANTIATE_TEST_SUITE_P(
    Environments, DataDir,
    ::testing::Values(
        DirCase{"default under XDG_DATA_HOME",
                {{"XDG_DATA_HOME", "/data/u"}, {"HOME", "/home/u"}},
                "/data/u/com.quillmere.desktop"},
        DirCase{"default under HOME",
                {{"HOME", "/home/u"}},
                "/home/u/.local/share/com.quillmere.desktop"},
        DirCase{"relative XDG_DATA_HOME is ignored",
                {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
                "/home/u/.local/share/com.quillmere.desktop"},
        DirCase{"QUILLMERE_DATA_DIR used as given",
                {{"QUILLMERE_DATA_DIR", "/tmp/q"}, {"TINKERLOOM_DATA_DIR", "/tmp/t"}},
                "/tmp/q"},
        DirCase{"TINKERLOOM_DATA_DIR when QUILLMERE_DATA_DIR is unset",
                {{"TINKERLOOM_DATA_DIR", "/tmp/t"}, {"HOME", "/home/u"}},
                "/tmp/t"},
        DirCase{"relative QUILLMERE_DATA_DIR fails even beside an absolute TINKERLOOM_DATA_DIR",
                {{"QUILLMERE_DATA_DIR", "q"}, {"TINKERLOOM_DATA_DIR", "/tmp/t"}},
                "QUILLMERE_DATA_DIR must be an absolute path.",
                true},
        DirCase{"empty QUILLMERE_DATA_DIR is set and relative",
                {{"QUILLMERE_DATA_DIR", ""}},
                "QUILLMERE_DATA_DIR must be an absolute path.",
                true},
        DirCase{"relative TINKERLOOM_DATA_DIR",
                {{"TINKERLOOM_DATA_DIR", "./t"}},
                "TINKERLOOM_DATA_DIR must be an absolute path.",
                true},
        DirCase{"no folder at all",
                {},
                "The user's data folder can't be found: neither XDG_DATA_HOME nor HOME names one.",
                true}));

TEST(Environment, ProcessEnvironmentSeesSetAndUnsetVariables) {
    ::setenv("QM_PLATFORM_TEST_VALUE", "", 1);
    auto env = process_environment();
    // Set but empty must arrive as "", not nullopt, because an empty override is refused while an
    // unset one is passed over.
    EXPECT_EQ(env("QM_PLATFORM_TEST_VALUE"), std::optional<std::string>(""));
    ::unsetenv("QM_PLATFORM_TEST_VALUE");
    // The same `env` object is asked again, so it must look the variable up at each call and not
    // keep a copy from its creation.
    EXPECT_EQ(env("QM_PLATFORM_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace tl::platform
