// The outside check: the agent tool program on a design in a data folder of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support.hpp"
#include "projects/files.hpp"

namespace quillmere::agent {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and returns its standard output, or an empty string if the
// pipe can't be opened.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose waits for the program and gives its wait status, which is 0 only for a normal exit
    // with code 0. Other results fail the test, but the output is still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

TEST(ToolProgram, OneTurnOnAStoredDesign) {
    // The fresh identifier keeps runs that share a temp folder apart.
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("agent-tool-" + projects::new_identifier().substr(0, 8));
    fs::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(folder / "plate.json") << testing::plate_recipe;
    const std::string program = QM_AGENT_TOOL_PROGRAM;
    std::string id = run(program + " --make-design " + (folder / "data").string() + " " +
                         (folder / "plate.json").string());
    ASSERT_FALSE(id.empty());
    // Drops the line break after the id, which would otherwise split the next command in two.
    id.pop_back();
    // Single quotes keep the JSON one shell argument.
    const std::string out =
        run(program + " --pictures " + (folder / "look").string() + " " + (folder / "data").string() +
            " " + id + " get_model render_view '{\"saved\":true,\"view\":\"top\"}' 2>/dev/null");
    // Each envelope is on its own line, in the order the tools were named.
    const auto newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const auto first = testing::parse(out.substr(0, newline));
    const auto reply = testing::reply_of(first);
    EXPECT_TRUE(reply.find("built")->as_bool());
    EXPECT_EQ(reply.find("recipe")->find("title")->as_string(), "Plate");
    const auto second = testing::parse(out.substr(newline + 1));
    EXPECT_TRUE(second.find("textResultForLlm")->as_string().starts_with(
        "TOP view (looking down; right = +X, up = +Y) of the saved model, orthographic.\n"));
    // With --pictures, `data` holds the path of a picture file.
    const std::string picture =
        second.find("binaryResultsForLlm")->as_array().at(0).find("data")->as_string();
    EXPECT_GT(fs::file_size(picture), 1000u);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillmere::agent
