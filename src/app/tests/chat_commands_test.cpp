// The chat intake in process: what it refuses before anything is locked, and the prompt a
// turn gets when the message carries attachments only. A turn here runs on a local model with
// no runtime to reach, so it fails and keeps the user's line as the turn received it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base64.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::testing {
namespace {

namespace json = tl::json;

// `n` bytes as standard base64.
std::string encoded(std::size_t n, char byte = 'x') {
    // Parentheses pick the constructor that makes `n` copies of one value. Three 'x' bytes come
    // out as "eHh4".
    const std::vector<std::uint8_t> bytes(n, static_cast<std::uint8_t>(byte));
    return tl::base64_encode(bytes);
}

// The default data is three 'x' bytes, which is no PNG, yet rows using it expect to pass. They
// exercise the declared type, the count and the size, not the image content.
struct Picture {
    std::string name = "p.png";
    std::string mime = "image/png";
    std::string data = encoded(3);
};

// The prefix of `expected` decides which half of the test runs, so a row needs no separate flag
// for refusal.
struct IntakeRow {
    const char* name;
    std::string prompt;
    std::vector<Picture> pictures;
    bool model = false;  // an STL model attached
    // "err {sentence}" for a refusal, else "line {the user's line}" of the turn that ran
    std::string expected;
};
// googletest finds this overload by argument-dependent lookup and prints the name, where it would
// otherwise dump the row's bytes, several megabytes for the largest pictures.
void PrintTo(const IntakeRow& row, std::ostream* os) { *os << row.name; }

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The result brings its own quotes and escapes, so the format strings below leave its placeholder
// unquoted.
std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

constexpr const char* describe = "err Describe what to make or change (up to 8,000 characters).";
constexpr const char* picture_prompt = "line Use the attached picture(s) as the reference for this model.";
constexpr const char* model_prompt = "line Use the attached model(s) in this design.";
// The name is 104 characters long, and the refusal must quote it uncut.
const std::string long_name = repeated("n", 100) + ".png";

class ChatIntake : public AppFixture, public ::testing::WithParamInterface<IntakeRow> {};

// A row goes through the real commands: choose a provider, create a design, attach the model if
// there is one, send the chat, then reopen the design to see what was stored.
TEST_P(ChatIntake, RefusesOrGivesTheTurnItsPrompt) {
    const IntakeRow& row = GetParam();
    start();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    ASSERT_EQ(call_text("set_provider",
                        R"({"provider":{"kind":"local","server":"custom","baseUrl":"http://127.0.0.1:9/v1","model":"m"}})")
                  .rfind("ok ", 0),
              0u);
    auto created = json::parse(call_text("create_project").substr(3)).value();
    const std::string id = created.find("id")->as_string();
    std::string models = "[]";
    if (row.model) {
        // Four facets over the origin and three points 10 along the axes. Each edge is shared by
        // two facets, so the solid is closed.
        write_text(base / "tetra.stl",
                   "solid t\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\nendloop\n"
                   "endfacet\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 10 0\nvertex 0 0 10\nendloop\n"
                   "endfacet\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 10\nvertex 10 0 0\nendloop\n"
                   "endfacet\nfacet normal 0 0 0\nouter loop\nvertex 10 0 0\nvertex 0 0 10\nvertex 0 10 0\nendloop\n"
                   "endfacet\nendsolid t\n");
        auto attached = call_text("attach_files", fmt::format(R"({{"id":"{}","paths":[{}]}})", id,
                                                              json_text((base / "tetra.stl").string())));
        ASSERT_EQ(attached.rfind("ok ", 0), 0u) << attached;
        // The chat command takes the `asset` string that attach_files answered with, not the
        // file's path, as a JSON array of one.
        models = "[" + json_text(json::parse(attached.substr(3)).value().as_array().at(0).find("asset")->as_string()) + "]";
    }
    // The opening bracket alone has size 1, so the first picture gets no comma and later ones do.
    std::string images = "[";
    for (const auto& p : row.pictures)
        images += fmt::format(R"({}{{"name":{},"mime":{},"data":{}}})", images.size() > 1 ? "," : "",
                              json_text(p.name), json_text(p.mime), json_text(p.data));
    images += "]";

    auto answer = call_text("chat", fmt::format(R"({{"id":"{}","epoch":{},"prompt":{},"images":{},"models":{}}})", id,
                                                created.find("epoch")->as_uint(), json_text(row.prompt), images,
                                                models));
    // An accepted row gets an err answer too, because its turn fails. The answer alone can't tell
    // that from a refusal; the stored messages below can.
    ASSERT_EQ(answer.rfind("err ", 0), 0u) << answer;
    auto view = json::parse(call_text("open_project", fmt::format(R"({{"id":"{}"}})", id)).substr(3)).value();
    const auto& messages = view.find("messages")->as_array();
    if (row.expected.starts_with("err ")) {
        EXPECT_EQ(answer, row.expected);
        EXPECT_TRUE(messages.empty());
    } else {
        // The turn ran and failed; the user's line is the prompt it received.
        ASSERT_EQ(messages.size(), 2u) << answer;
        // Index 0 is the user's line and index 1 the failure; the size check above must stop the
        // test before this access.
        EXPECT_EQ("line " + messages[0].find("text")->as_string(), row.expected);
    }
}

// Limits are tested on both sides. The 5,000,000 and 5,000,001 byte pictures both encode to
// 6,666,668 characters, so only the decoded length tells them apart. Some rows break two rules at
// once to fix the order of the checks: seven unreadable pictures are refused for their count, and
// bad base64 with a wrong type is refused as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChatIntake,
    ::testing::Values(
        IntakeRow{"EightThousandCharactersOutsideAsciiPass", repeated("\u00e9", 8'000), {}, false,
                  "line " + repeated("\u00e9", 8'000)},
        IntakeRow{"WhiteSpaceAroundThePromptDoesNotCount", " \t" + repeated("x", 8'000) + "\n", {}, false,
                  "line " + repeated("x", 8'000)},
        IntakeRow{"EightThousandAndOneAreRefused", repeated("\u00e9", 8'001), {}, false, describe},
        IntakeRow{"WhiteSpaceAloneWithoutAttachmentsIsRefused", " \u3000\n", {}, false, describe},
        IntakeRow{"SixAttachmentsPass", "", std::vector<Picture>(6), false, picture_prompt},
        IntakeRow{"ASeventhIsRefusedBeforeAnyPictureIsRead", "Box",
                  std::vector<Picture>(7, Picture{"p.png", "image/png", "not base64"}), false,
                  "err Attach at most six pictures and models."},
        IntakeRow{"SixPicturesAndAModelAreSeven", "Box", std::vector<Picture>(6), true,
                  "err Attach at most six pictures and models."},
        IntakeRow{"MissingPaddingIsUnreadable", "Box", {Picture{"p.png", "image/png", "eHh"}}, false,
                  "err A picture could not be read."},
        IntakeRow{"ABadAlphabetIsUnreadableBeforeTheTypeIsLookedAt", "Box", {Picture{"p.png", "text/plain", "cG5n$==="}},
                  false, "err A picture could not be read."},
        IntakeRow{"ATypeInCapitalsIsRefused", "Box", {Picture{"Photo.PNG", "image/PNG"}}, false,
                  "err Photo.PNG must be a PNG, JPEG, WebP or GIF under 5 MB."},
        IntakeRow{"ATypeWithParametersIsRefusedWithTheWholeName", "Box", {Picture{long_name, "image/png; q=1"}}, false,
                  "err " + long_name + " must be a PNG, JPEG, WebP or GIF under 5 MB."},
        IntakeRow{"APngDeclaredAsGifPasses", "Box", {Picture{"p.png", "image/gif"}}, false, "line Box"},
        IntakeRow{"FiveMillionBytesPass", "Box",
                  {Picture{"big.webp", "image/webp", encoded(5'000'000)}}, false, "line Box"},
        IntakeRow{"OneByteMoreIsRefused", "Box",
                  {Picture{"big.webp", "image/webp", encoded(5'000'001)}}, false,
                  "err big.webp must be a PNG, JPEG, WebP or GIF under 5 MB."},
        IntakeRow{"PicturesAloneGetThePicturePrompt", "  ", {Picture{}}, false, picture_prompt},
        IntakeRow{"AModelAloneGetsTheModelPrompt", "", {}, true, model_prompt},
        IntakeRow{"AModelAndAPictureGetTheModelPrompt", "\n", {Picture{}}, true, model_prompt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::app::testing
