// Fixture files of every record: read and written again byte for byte; the same records
// written with indentation and ASCII escapes read into equal records and write the compact
// form.
#include <gtest/gtest.h>

#include "records/records.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

// Reads a file's bytes as its record and writes the record again.
struct FixtureCase {
    std::string_view file;
    std::expected<std::string, std::string> (*round_trip)(std::string_view bytes);
};
void PrintTo(const FixtureCase& row, std::ostream* os) {
    *os << row.file;
}

std::expected<std::string, std::string> settings(std::string_view bytes) {
    auto record = Settings::from_json(bytes);
    if (!record) return std::unexpected(record.error());
    return Settings::to_json(*record);
}
std::expected<std::string, std::string> project(std::string_view bytes) {
    auto record = read_project_json(bytes);
    if (!record) return std::unexpected(record.error());
    return write_project_json(*record);
}
std::expected<std::string, std::string> report(std::string_view bytes) {
    auto record = read_report_json(bytes);
    if (!record) return std::unexpected(record.error());
    return record->serialize();
}
std::expected<std::string, std::string> asset(std::string_view bytes) {
    auto record = Asset::from_json(bytes);
    if (!record) return std::unexpected(record.error());
    return record->to_json();
}
std::expected<std::string, std::string> profile(std::string_view bytes) {
    auto record = read_profile_json(bytes);
    if (!record) return std::unexpected(record.error());
    return write_profile_json(*record);
}
std::expected<std::string, std::string> profile_asset(std::string_view bytes) {
    auto record = read_profile_asset_json(bytes);
    if (!record) return std::unexpected(record.error());
    return write_profile_asset_json(*record);
}
std::expected<std::string, std::string> checked(std::string_view bytes) {
    auto record = Checked::from_json(bytes);
    if (!record) return std::unexpected(record.error());
    return record->to_json();
}

class Fixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Fixtures, RoundTripByteForByte) {
    const auto& c = GetParam();
    const std::string bytes = testing::fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto written = c.round_trip(bytes);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, bytes);
}

TEST_P(Fixtures, IndentedAndEscapedFormReadsTheSame) {
    const auto& c = GetParam();
    const std::string pretty = testing::fixture("pretty-" + std::string(c.file));
    ASSERT_NE(pretty.find('\n'), std::string::npos);
    const auto written = c.round_trip(pretty);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, testing::fixture(c.file));
}

INSTANTIATE_TEST_SUITE_P(Files, Fixtures,
                         ::testing::Values(FixtureCase{"settings.json", settings},
                                           FixtureCase{"project.json", project},
                                           FixtureCase{"build.json", report},
                                           FixtureCase{"asset.json", asset},
                                           FixtureCase{"outline.profile", profile},
                                           FixtureCase{"outline.json", profile_asset},
                                           FixtureCase{"updates.json", checked}));

}  // namespace
}  // namespace quillmere::records
