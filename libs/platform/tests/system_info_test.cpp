#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>

#include "platform/system_info.hpp"

namespace tl::platform {
namespace {

struct ReleaseCase {
    const char* what;
    std::string text;
    std::optional<std::string> expected;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.what;
}

class OsRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(OsRelease, PrettyNameIsReadAsTheFormatSays) {
    EXPECT_EQ(os_release_value(GetParam().text, "PRETTY_NAME"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OsRelease,
    ::testing::Values(
        ReleaseCase{"double quotes",
                    "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
                    "Debian GNU/Linux 12 (bookworm)"},
        ReleaseCase{"single quotes", "PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
        ReleaseCase{"unquoted", "PRETTY_NAME=Arch\n", "Arch"},
        ReleaseCase{"escapes in double quotes", "PRETTY_NAME=\"A \\\"B\\\" \\$C\\\\\"\n",
                    "A \"B\" $C\\"},
        ReleaseCase{"key that only begins the same", "PRETTY_NAME_X=\"no\"\n", std::nullopt},
        ReleaseCase{"missing closing quote", "PRETTY_NAME=\"Broken\n", std::nullopt},
        ReleaseCase{"carriage return at the end", "PRETTY_NAME=\"Win line\"\r\n", "Win line"},
        ReleaseCase{"missing", "NAME=x\n", std::nullopt}));

TEST(OsPrettyName, ReadsTheGivenFileElseTheKernel) {
    std::string path = ::testing::TempDir() + "/os-release-test";
    std::ofstream(path) << "ID=test\nPRETTY_NAME=\"Test OS 1\"\n";
    EXPECT_EQ(os_pretty_name(path), std::optional<std::string>("Test OS 1"));
    std::remove(path.c_str());
    auto kernel = os_pretty_name(path);
    ASSERT_TRUE(kernel.has_value());
    EXPECT_TRUE(kernel->starts_with("Linux ")) << *kernel;
}

TEST(WebkitVersion, DottedVersionWhenInstalled) {
    auto version = webkit_version();
    if (version) {
        EXPECT_TRUE(std::regex_match(*version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    }
}

}  // namespace
}  // namespace tl::platform
