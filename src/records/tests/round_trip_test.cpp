// Fixture files of every record: read and written again byte for byte; the same records
// written with indentation and ASCII escapes read into equal records and write the compact
// form.
#include <gtest/gtest.h>

#include <functional>

#include "records/project_files.hpp"
#include "records/settings.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

// Reads a file's bytes as its record and writes the record again.
struct FixtureCase {
    // Also the stem for a second file: the indented form is looked up as "pretty-" plus this name,
    // so a new case needs both files.
    std::string_view file;
    // Hides the record type behind text in and text out, so that records of different types can
    // share one test suite. The error side carries the reader's message.
    std::function<std::expected<std::string, std::string>(std::string_view)> round_trip;
};
// GoogleTest finds this function by the argument's type and uses it to print the parameter, which
// shows the file name.
void PrintTo(const FixtureCase& row, std::ostream* os) {
    *os << row.file;
}

template <class Read, class Write>
FixtureCase fixture(std::string_view file, Read read, Write write) {
    // The reader and writer are captured by copy because the returned function outlives this call.
    return {file, [=](std::string_view bytes) -> std::expected<std::string, std::string> {
                auto record = read(bytes);
                if (!record) return std::unexpected(record.error());
                return write(*record);
            }};
}

class Fixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Fixtures, RoundTripByteForByte) {
    const auto& c = GetParam();
    const std::string bytes = testing::fixture(c.file);
    // Stops at an empty text and names the file, before a reader's message could hide the cause.
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto written = c.round_trip(bytes);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, bytes);
}

TEST_P(Fixtures, IndentedAndEscapedFormReadsTheSame) {
    const auto& c = GetParam();
    const std::string pretty = testing::fixture("pretty-" + std::string(c.file));
    // Makes sure that the file really is spread over lines; otherwise the test could pass on a
    // copy of the compact form.
    ASSERT_NE(pretty.find('\n'), std::string::npos);
    const auto written = c.round_trip(pretty);
    ASSERT_TRUE(written) << written.error();
    // Comparing with the compact file shows that neither the layout nor the escapes of the input
    // leave a trace in the record.
    EXPECT_EQ(*written, testing::fixture(c.file));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Fixtures,
    ::testing::Values(fixture(
                          "settings.json",
                          [](std::string_view b) { return Settings::from_json(b); },
                          [](const Settings& s) { return Settings::to_json(s); }),
                      fixture("project.json", read_project_json,
                              [](const Project& p) { return write_project_json(p); }),
                      fixture("build.json", read_report_json,
                              [](const Report& r) { return serialize_report(r); }),
                      fixture(
                          "asset.json", [](std::string_view b) { return Asset::from_json(b); },
                          [](const Asset& a) { return a.to_json(); }),
                      fixture("outline.profile", read_profile_json, write_profile_json),
                      fixture("outline.json", read_profile_asset_json, write_profile_asset_json),
                      fixture(
                          "updates.json", [](std::string_view b) { return Checked::from_json(b); },
                          [](const Checked& c) { return c.to_json(); })));

}  // namespace
}  // namespace quillmere::records
