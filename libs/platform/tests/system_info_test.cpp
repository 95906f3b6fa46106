/*
 * Checks how operating system and library versions are read. os_release_value, registry_value and
 * windows_version_text get their input as text, so the Windows cases need neither Windows nor the
 * reg program. os_pretty_name is run against a real file and then without it, and webkit_version
 * is checked for its shape alone, since the installed version differs between machines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <utility>
#include <vector>

#include "platform/system_info.hpp"

namespace tl::platform {
namespace {

struct ReleaseCase {
    const char* what;
    std::string text;
    // Empty both when the key is absent and when its value is malformed; the parser does not tell
    // the two apart.
    std::optional<std::string> expected;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.what;
}

class OsRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(OsRelease, PrettyNameIsReadAsTheFormatSays) {
    EXPECT_EQ(os_release_value(GetParam().text, "PRETTY_NAME"), GetParam().expected);
}

// With the C++ escapes removed, the fourth file holds "A \"B\" \$C\\" between its quotes, and each
// backslash there gives way to the character after it. The row with PRETTY_NAME_X shows that the
// key must match up to the equals sign.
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
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read.
    std::ofstream(path) << "ID=test\nPRETTY_NAME=\"Test OS 1\"\n";
    EXPECT_EQ(os_pretty_name(path), std::optional<std::string>("Test OS 1"));
    std::remove(path.c_str());
    // The path is the same but the file is gone, which makes the function fall back to a kernel
    // line.
    auto kernel = os_pretty_name(path);
    ASSERT_TRUE(kernel.has_value());
    EXPECT_TRUE(kernel->starts_with("Linux ")) << *kernel;
}

TEST(WebkitVersion, DottedVersionWhenInstalled) {
    auto version = webkit_version();
    // No version is a valid answer where the library is not installed. regex_match covers the
    // whole text, so a suffix after the third number would fail.
    if (version) {
        EXPECT_TRUE(std::regex_match(*version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    }
}

// ---- the Windows version line, from what `reg query` prints ------------------------------

// Output as reg prints it: the key's name, then one indented line per value.
std::string reg_output(const std::vector<std::pair<std::string, std::string>>& values) {
    // The blank line and the key's own name come before the values, so the parser has to pass over
    // lines that are no values.
    std::string out = "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\r\n";
    for (const auto& [name, rest] : values) out += "    " + name + "    " + rest + "\r\n";
    return out + "\r\n";
}

struct VersionCase {
    const char* what;
    // A list of pairs and not a map, because the last row needs the same name twice and in order.
    // The second text holds type and data together, so a row can leave out the data or spoil the
    // type.
    std::vector<std::pair<std::string, std::string>> values;
    std::string expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.what;
}

class WindowsVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WindowsVersion, LineFromTheRegistryValues) {
    EXPECT_EQ(windows_version_text(reg_output(GetParam().values)), GetParam().expected);
}

// The build number picks the name: 22000 and above is Windows 11, below it Windows 10. The UBR is
// hexadecimal, so 0x10dd is printed as 4317. A UBR that cannot be read just leaves out the part
// after the dot, while an unreadable build makes the whole version unknown. 4294967296 is 2 to the
// power of 32, the first number that no longer fits 32 bits.
INSTANTIATE_TEST_SUITE_P(
    RegOutput, WindowsVersion,
    ::testing::Values(
        VersionCase{"Windows 11 Pro",
                    {{"CurrentBuild", "REG_SZ    22631"},
                     {"EditionID", "REG_SZ    Professional"},
                     {"DisplayVersion", "REG_SZ    23H2"},
                     {"UBR", "REG_DWORD    0x10dd"}},
                    "Windows 11 Pro 23H2 (build 22631.4317)"},
        VersionCase{"Windows 10 Home without a display version",
                    {{"CurrentBuild", "REG_SZ    19045"},
                     {"EditionID", "REG_SZ    Core"},
                     {"UBR", "REG_DWORD    0x1"}},
                    "Windows 10 Home (build 19045.1)"},
        VersionCase{"build 22000 is Windows 11",
                    {{"CurrentBuild", "REG_SZ    22000"}},
                    "Windows 11 (build 22000)"},
        VersionCase{"build 21999 is Windows 10",
                    {{"CurrentBuild", "REG_SZ    21999"}},
                    "Windows 10 (build 21999)"},
        VersionCase{"another edition is appended as it is",
                    {{"CurrentBuild", "REG_SZ    22631"}, {"EditionID", "REG_SZ    Enterprise"}},
                    "Windows 11 Enterprise (build 22631)"},
        VersionCase{"an edition line without a value adds nothing",
                    {{"CurrentBuild", "REG_SZ    22631"}, {"EditionID", "REG_SZ"}},
                    "Windows 11 (build 22631)"},
        VersionCase{"a UBR with a letter beyond f",
                    {{"CurrentBuild", "REG_SZ    22631"}, {"UBR", "REG_DWORD    0x10dg"}},
                    "Windows 11 (build 22631)"},
        VersionCase{"every leading 0x of the UBR goes, and one plus is allowed",
                    {{"CurrentBuild", "REG_SZ    22631"}, {"UBR", "REG_DWORD    0x0x+FF"}},
                    "Windows 11 (build 22631.255)"},
        VersionCase{"a build with one leading plus",
                    {{"CurrentBuild", "REG_SZ    +19045"}},
                    "Windows 10 (build 19045)"},
        VersionCase{"a build with a minus sign",
                    {{"CurrentBuild", "REG_SZ    -19045"}},
                    "Windows (version unknown)"},
        VersionCase{"a build with two plus signs",
                    {{"CurrentBuild", "REG_SZ    ++19045"}},
                    "Windows (version unknown)"},
        VersionCase{"a build with a decimal point",
                    {{"CurrentBuild", "REG_SZ    19045.1"}},
                    "Windows (version unknown)"},
        VersionCase{"an empty build", {{"CurrentBuild", "REG_SZ"}}, "Windows (version unknown)"},
        VersionCase{"a build past 32 bits",
                    {{"CurrentBuild", "REG_SZ    4294967296"}},
                    "Windows (version unknown)"},
        VersionCase{"a longer value name does not match",
                    {{"CurrentBuildNumber", "REG_SZ    22631"}},
                    "Windows (version unknown)"},
        VersionCase{"a line whose second token is no type is skipped",
                    {{"CurrentBuild", "SZ    22631"}, {"CurrentBuild", "REG_SZ    19045"}},
                    "Windows 10 (build 19045)"}));

// No output at all ends in the same text as output without a usable build.
TEST(WindowsVersion, WithoutTheProgramTheVersionIsUnknown) {
    EXPECT_EQ(windows_version_text(std::nullopt), "Windows (version unknown)");
}

TEST(RegistryValue, TokensAreComparedWholeAndJoinedBySingleBlanks) {
    // Mixes both line endings and repeats ProductName, so the first expectation below also shows
    // that the first matching line wins.
    const std::string out =
        "    ProductName    REG_SZ    Windows  10   Pro  \r\n"
        "    Empty    REG_SZ\n"
        "    Bare\n"
        "    ProductName    REG_SZ    second\n";
    EXPECT_EQ(registry_value(out, "ProductName"), "Windows 10 Pro");
    // A name with a type but no data gives an empty text, while a name without a type, as in the
    // next check, counts as no value.
    EXPECT_EQ(registry_value(out, "Empty"), "");
    EXPECT_EQ(registry_value(out, "Bare"), std::nullopt);
    // "Product" is only the beginning of a name in the output, and that is not a match.
    EXPECT_EQ(registry_value(out, "Product"), std::nullopt);
    EXPECT_EQ(registry_value("", "ProductName"), std::nullopt);
}

}  // namespace
}  // namespace tl::platform
