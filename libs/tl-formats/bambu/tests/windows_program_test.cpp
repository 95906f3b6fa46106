// The version scan on a real Windows program, linked from a version-resource script by the
// MinGW-w64 binutils, checked against exiftool's reading of the same file.
#include <cstdio>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "support.hpp"

namespace tl::formats::bambu {
namespace {

using testing::TempDir;
using testing::write_file;

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (::pclose(pipe) != 0) return "(failed) " + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(WindowsProgram, TheScanReadsTheVersionExiftoolReads) {
    TempDir dir;
    std::string script = std::string(QM_SOURCE_DIR) + "/libs/tl-formats/bambu/tests/data/windows_program.sh";
    std::string built = output_of("sh '" + script + "' '" + dir.path().string() + "' 2 10 0 3 2>&1");
    ASSERT_EQ(built, "") << "the MinGW-w64 binutils (scripts/setup installs them) failed";
    fs::path program = dir.path() / "bambu-studio.exe";
    std::string exif = output_of("exiftool -s3 -FileVersionNumber '" + program.string() + "'");
    EXPECT_EQ(exif, "2.10.0.3");

    write_file(dir.path() / "resources/profiles/BBL.json",
               R"({"version":"01.00.00.00","machine_list":[{"name":"P","sub_path":"p.json"}]})");
    auto found = find_bambu_installation(program);
    ASSERT_TRUE(found) << found.error();
    // The program's own record wins over the index's version.
    EXPECT_EQ(found->version().text(), "02.10.00.03");
    auto v = found->version();
    EXPECT_EQ(fmt::format("{}.{}.{}.{}", v.major, v.minor, v.patch, v.build), exif);
}

}  // namespace
}  // namespace tl::formats::bambu
