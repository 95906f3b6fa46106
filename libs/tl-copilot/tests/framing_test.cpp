/*
 * Feeds byte pieces to a FrameReader and checks which message bodies come out, in what order, and
 * which error ends the stream. One parameterised test runs every row of a table of streams,
 * draining the reader after each piece so that bodies split across pieces and several bodies in
 * one piece take the same path. A separate test pushes many frames through one reader and checks
 * that nothing stays buffered. The last test checks how event type names map to event kinds.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "tl-copilot/events.hpp"
#include "tl-copilot/framing.hpp"

namespace tl::copilot {
namespace {

// One row of the table. A row that stops after `bodies` leaves `error` null, which means the
// stream must stay readable, and uses the reader's default limits.
struct FrameCase {
    const char* name;
    std::vector<std::string> pieces;        // fed one after another
    std::vector<std::string> bodies;        // taken in order
    const char* error = nullptr;            // the error after the bodies, if any
    FrameLimits limits = {};
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Framing : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Framing, CutsTheStreamIntoBodies) {
    const auto& c = GetParam();
    FrameReader reader(c.limits);
    std::vector<std::string> got;
    std::optional<std::string> error;
    for (const auto& piece : c.pieces) {
        reader.feed(piece);
        // One piece can complete several messages, so the reader is drained before the next piece
        // is fed.
        for (;;) {
            auto next = reader.next();
            // next() has three outcomes: an error, an empty optional when more bytes are needed,
            // or a body. An empty body is still a body, so the test is on the optional and not on
            // the text.
            if (!next) {
                error = next.error();
                break;
            }
            if (!*next) break;
            got.push_back(**next);
        }
        if (error) break;
    }
    // Checked for failing rows too: bodies completed before the error must still have been
    // delivered.
    EXPECT_EQ(got, c.bodies);
    if (c.error) {
        // Stops the test here when no error came, since the next line dereferences it.
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error);
        // A broken stream stays broken.
        reader.feed(frame("{}"));
        EXPECT_FALSE(reader.next());
    } else {
        EXPECT_FALSE(error) << *error;
    }
}

// The rows with FrameLimits{64, 10} show both caps: "[1]" passes with 3 bytes, then a header
// announcing 11 is refused before any of its body arrives; 19 bytes of header plus 100 without a
// blank line exceed 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FrameCase{"one message", {frame(R"({"a":1})")}, {R"({"a":1})"}},
        FrameCase{"two in one read", {frame("[1]") + frame("[2]")}, {"[1]", "[2]"}},
        FrameCase{"split in the header and the body",
                  {"Content-Le", "ngth: 7\r", "\n\r\n{\"a\"", ":1}"}, {R"({"a":1})"}},
        FrameCase{"other headers and any case",
                  {"content-type: application/vscode-jsonrpc\r\nCONTENT-LENGTH:  2 \r\n\r\n{}"}, {"{}"}},
        FrameCase{"an empty body", {"Content-Length: 0\r\n\r\n"}, {""}},
        FrameCase{"a body holding a blank line", {frame("\"a\\r\\n\\r\\nb\"")}, {"\"a\\r\\n\\r\\nb\""}},
        FrameCase{"no Content-Length", {"Content-Type: x\r\n\r\n{}"}, {},
                  "a message has no Content-Length header"},
        FrameCase{"a length that is not a number", {"Content-Length: 1x\r\n\r\n{}"}, {},
                  "a message has an unreadable Content-Length"},
        FrameCase{"a negative length", {"Content-Length: -1\r\n\r\n{}"}, {},
                  "a message has an unreadable Content-Length"},
        FrameCase{"two different lengths", {"Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}"}, {},
                  "a message has two different Content-Length headers"},
        FrameCase{"a header line without a colon", {"Content-Length 2\r\n\r\n{}"}, {},
                  "a message header line has no colon"},
        FrameCase{"a body over the cap", {frame("[1]") + "Content-Length: 11\r\n\r\n"}, {"[1]"},
                  "a message of 11 bytes is larger than the limit of 10 bytes", FrameLimits{64, 10}},
        FrameCase{"an endless header block", {"Content-Length: 2\r\n", std::string(100, 'x')}, {},
                  "a message header block is larger than the limit", FrameLimits{64, 10}},
        FrameCase{"a huge length", {"Content-Length: 99999999999999999999\r\n\r\n"}, {},
                  "a message has an unreadable Content-Length"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // distinct, so "one message" becomes "one_message".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Framing, KeepsTheBufferSmallOverALongStream) {
    FrameReader reader;
    std::string body(1000, 'x');
    for (int i = 0; i < 10000; ++i) {
        reader.feed(frame("\"" + body + "\""));
        auto next = reader.next();
        // The first test rules out an error, the second rules out a reader still waiting for
        // bytes.
        ASSERT_TRUE(next && *next);
    }
    // Each round takes out the whole frame it fed, so after 10,000 bodies of 1,002 bytes nothing
    // may remain.
    EXPECT_EQ(reader.buffered(), 0u);
}

}  // namespace
}  // namespace tl::copilot

namespace tl::copilot {
namespace {
TEST(Events, ClassifiesByType) {
    EXPECT_EQ(event_kind("assistant.message_delta"), EventKind::MessageDelta);
    EXPECT_EQ(event_kind("session.idle"), EventKind::Idle);
    // The match is exact: one trailing space is enough to make it Other.
    EXPECT_EQ(event_kind("session.idle "), EventKind::Other);
    auto params = tl::json::parse(R"({"type": "tool.execution_start", "data": {}})");
    EXPECT_EQ(event_kind_of(*params), EventKind::ToolExecutionStart);
    // A `type` that is not a string is classified as Other and is not an error.
    EXPECT_EQ(event_kind_of(*tl::json::parse(R"({"type": 3})")), EventKind::Other);
}
}  // namespace
}  // namespace tl::copilot
