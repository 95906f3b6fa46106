/*
 * Checks the path from a sign-in program's raw output to the address and code a user needs. Output
 * is read in pieces from two streams, colour codes are stripped, and the text is searched for an
 * address and a code or cut into lines. The first two steps have tables of cases, and the last
 * test runs a real shell child to see reading, stripping and searching work together.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ai/sign_in_output.hpp"
#include "tl-runtime/process.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {
namespace {

struct StripCase {
    const char* name;
    std::string text;
    std::string stripped;
};
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }
class StripAnsi : public ::testing::TestWithParam<StripCase> {};
TEST_P(StripAnsi, DropsEscapeSequences) { EXPECT_EQ(strip_ansi(GetParam().text), GetParam().stripped); }
// A sequence that opens with a bracket is dropped up to its final letter, or up to the end of the
// text if that letter never comes. Before anything else only the escape byte goes, which is why
// "]0;title" stays. In "a\x1b\x1b[2Kb" the first escape goes alone and the second takes "[2K" with
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripAnsi,
    ::testing::Values(StripCase{"colours around a line", "\x1b[1;32mEnter the code\x1b[0m\nnext", "Enter the code\nnext"},
                      StripCase{"an unfinished sequence at the end", "text\x1b[12", "text"},
                      StripCase{"an operating-system command keeps its bracket", "\x1b]0;title", "]0;title"},
                      StripCase{"a lone escape at the end", "end\x1b", "end"},
                      StripCase{"two escapes in a row", "a\x1b\x1b[2Kb", "ab"},
                      StripCase{"plain text", "plain ✓ text", "plain ✓ text"}),
    [](const auto& info) {
        // Test names allow letters, digits and underscores, so "plain text" becomes "plain_text".
        // Two case names that differ only in punctuation would collide.
        std::string n = info.param.name;
        // The cast below matters because isalnum is undefined for negative values, which a plain
        // char can hold.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

struct UrlCase {
    const char* name;
    std::string text;
    // Empty when the text must not yield a login; address and code are found together or not at
    // all.
    std::optional<DeviceLogin> found;
};
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }
class DeviceUrl : public ::testing::TestWithParam<UrlCase> {};
TEST_P(DeviceUrl, FindsTheAddressAndTheCode) { EXPECT_EQ(find_device_url(GetParam().text), GetParam().found); }
// The host is free but the scheme must be https, and the code must be in capitals. Punctuation
// after the address is cut off, as in "device)," here, while an address directly behind an opening
// parenthesis isn't recognised. The last case has a no-break space in front of the address, which
// must not hide it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceUrl,
    ::testing::Values(
        UrlCase{"the usual line", "Please enter the code ABCD-1234 at https://github.com/login/device",
                DeviceLogin{"https://github.com/login/device", "ABCD-1234"}},
        UrlCase{"a full stop after the address", "Open https://github.com/login/device. Code: WXYZ-0000",
                DeviceLogin{"https://github.com/login/device", "WXYZ-0000"}},
        UrlCase{"a parenthesis and a comma", "(go) https://github.com/login/device), then enter \"QRST-9876\"",
                DeviceLogin{"https://github.com/login/device", "QRST-9876"}},
        UrlCase{"a lower-case code", "enter abcd-1234 at https://github.com/login/device", std::nullopt},
        UrlCase{"the code still missing", "Open https://github.com/login/device", std::nullopt},
        UrlCase{"an address in parentheses", "(https://github.com/login/device) ABCD-1234", std::nullopt},
        UrlCase{"another secure host", "code ABCD-1234 at https://example.test/login/device",
                DeviceLogin{"https://example.test/login/device", "ABCD-1234"}},
        UrlCase{"another plain host", "code ABCD-1234 at http://example.test/login/device", std::nullopt},
        UrlCase{"the code before the address on other lines", "ABCD-1234\n\u00a0https://github.com/x",
                DeviceLogin{"https://github.com/x", "ABCD-1234"}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(OutputLines, YieldsTrimmedNonEmptyLines) {
    std::string text = "a\r\n\r\n  b  \nc";
    // The caller holds the position between calls, so it has to go back to 0 before another text
    // is read.
    std::size_t at = 0;
    std::vector<std::string> lines;
    while (auto line = output_lines_next(text, at)) lines.emplace_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
    at = 0;
    EXPECT_FALSE(output_lines_next(" \n\t\r\n ", at));
}

// A helper child writes a split two-byte character and colour codes on both of its streams.
TEST(DrainOutput, SendsEachReadDecodedOnItsOwn) {
    tl::runtime::Runtime rt;
    tl::runtime::ProcessOptions options;
    // Octal 303 and 251 are the bytes C3 and A9, together one é. The sleep between them makes the
    // two halves arrive in separate reads.
    options.args = {"-c",
                    "printf 'out \\303'; sleep 0.3; printf '\\251 \\033[1mABCD-1234\\033[0m\\n'; "
                    "printf 'see https://github.com/login/device\\n' >&2"};
    options.pipe_stdout = options.pipe_stderr = true;
    auto child = tl::runtime::ChildProcess::start(rt.executor(), "/bin/sh", options);
    ASSERT_TRUE(child) << child.error();
    auto [sender, receiver] = tl::runtime::channel<std::string>();
    // Both readers hold this plain pointer, so the child must stay in place until they have
    // finished; the receive loop below lasts that long.
    auto* process = &*child;
    rt.spawn(drain_output([process](char* d, std::size_t n) { return process->read_some(d, n); }, sender));
    rt.spawn(drain_output([process](char* d, std::size_t n) { return process->read_error_some(d, n); }, sender));
    { auto drop = std::move(sender); }
    std::string out, all;
    std::vector<std::string> chunks;
    // The loop ends when the last sender is gone. That is why the block above gives up this
    // function's own sender: otherwise the loop would go on waiting after both readers had
    // finished.
    while (auto chunk = receiver.recv()) {
        chunks.push_back(*chunk);
        all += strip_ansi(*chunk);
    }
    // The split character became two replacement characters, one per read.
    EXPECT_NE(all.find("out \xEF\xBF\xBD"), std::string::npos) << all;
    EXPECT_NE(all.find("\xEF\xBF\xBD ABCD-1234\n"), std::string::npos) << all;
    // The whole é would mean that bytes were carried over from one read to the next.
    EXPECT_EQ(all.find("\xC3\xA9"), std::string::npos) << all;
    // The code came through standard output and the address through standard error, so this works
    // only on the joined text.
    EXPECT_EQ(find_device_url(all), (DeviceLogin{"https://github.com/login/device", "ABCD-1234"}));
    // At least two reads from standard output, split by the sleep, and one from standard error.
    EXPECT_GE(chunks.size(), 3u);
    rt.block_on(child->wait());
}

}  // namespace
}  // namespace quillmere::ai
