// project.json with its chat lines and revision entries: what reads, what is refused and where,
// and the written forms.
#include <gtest/gtest.h>

#include "records/project_files.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

// A project file with `rest` spliced in after the required keys.
std::string project(std::string_view rest = "", std::string_view messages = "[]") {
    // The required keys stand in written order without spaces, so tests can compare written output
    // with this text. `rest` must bring its own leading comma, and `messages` must be a whole JSON
    // list. With both defaults the result is 91 bytes long, and expected columns in the tests
    // below depend on that length, so any edit here shifts them.
    return std::string(R"({"id":"a","sessionId":"s","name":"n","revisions":["r1"],"cursor":1,)") +
           R"("epoch":3,"messages":)" + std::string(messages) + std::string(rest) + "}";
}

// The history key may be missing from a file and then reads as an empty list.
TEST(ProjectFile, ReadsTheRequiredKeysAndDefaultsTheHistory) {
    const auto p = read_project_json(project());
    // Stops the test on a failed read, since the lines below reach into the result.
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->id, "a");
    EXPECT_EQ(p->revisions, std::vector<std::string>{"r1"});
    EXPECT_EQ(p->cursor, 1u);
    EXPECT_EQ(p->epoch, 3u);
    EXPECT_TRUE(p->history.empty());
    // Writing adds the history key even when it is empty, so the output is the input plus
    // `,"history":[]`.
    EXPECT_EQ(write_project_json(*p), project(R"(,"history":[])"));
}

TEST(ProjectFile, Accepts) {
    const testing::Written rows[] = {
        {"extra keys of a newer version",
         R"({"future":{"x":[1,{"y":null}]},"id":"a","sessionId":"s","name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[],"pinned":true})",
         R"({"id":"a","sessionId":"s","name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[],"history":[]})"},
        {"largest epoch",
         R"({"id":"","sessionId":"","name":"","revisions":[],"cursor":0,"epoch":18446744073709551615,"messages":[]})",
         R"({"id":"","sessionId":"","name":"","revisions":[],"cursor":0,"epoch":18446744073709551615,"messages":[],"history":[]})"},
        {"white space around",
         " \n\t{\"id\":\"a\",\"sessionId\":\"s\",\"name\":\"n\",\"revisions\":[],\"cursor\":0,"
         "\"epoch\":0,\"messages\":[]}\r\n ",
         R"({"id":"a","sessionId":"s","name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[],"history":[]})"},
        {"escapes decoded and written back",
         R"({"id":"a","sessionId":"s","name":"\u00e9\"\\\/\b\f\n\r\t\u0001\ud83d\ude00","revisions":[],"cursor":0,"epoch":0,"messages":[]})",
         "{\"id\":\"a\",\"sessionId\":\"s\",\"name\":\"\xc3\xa9\\\"\\\\/"
         "\\b\\f\\n\\r\\t\\u0001\xf0\x9f\x98\x80\",\"revisions\":[],\"cursor\":0,\"epoch\":0,"
         "\"messages\":[],\"history\":[]}"},
        {"array of seven", R"(["a","s","n",[],0,0,[]])",
         R"({"id":"a","sessionId":"s","name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[],"history":[]})"},
        {"array of eight",
         R"(["a","s","n",["r"],1,2,[],[{"label":"L","source":"editor","time":5}]])",
         R"({"id":"a","sessionId":"s","name":"n","revisions":["r"],"cursor":1,"epoch":2,"messages":[],"history":[{"label":"L","source":"editor","time":5}]})"},
    };
    testing::expect_written(rows, read_project_json,
                            [](const auto& r) { return write_project_json(r); });
}

// Positions are part of the contract. The helper's text is 91 bytes, so a second object starts at
// column 92. With " x" the space is skipped and the x is reported at 93.
TEST(ProjectFile, Refusals) {
    const testing::Refusal rows[] = {
        {"empty file", "", "EOF while parsing a value at line 1 column 0"},
        {"no messages",
         R"({"id":"a","sessionId":"s","name":"n","revisions":[],"cursor":0,"epoch":0})",
         "missing field `messages` at line 1 column 73"},
        {"empty object names id", "{}", "missing field `id` at line 1 column 2"},
        {"all but id and sessionId names id",
         R"({"name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[]})",
         "missing field `id` at line 1 column 62"},
        {"cursor written as 1.0", R"({"cursor":1.0})",
         "invalid type: floating point `1.0`, expected usize at line 1 column 13"},
        {"cursor of -1", R"({"cursor":-1})",
         "invalid value: integer `-1`, expected usize at line 1 column 12"},
        {"epoch of -1", R"({"epoch":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 11"},
        {"epoch with an exponent", R"({"epoch":1e3})",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 12"},
        {"name twice", R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {"second object", project() + "{}", "trailing characters at line 1 column 92"},
        {"a character after", project() + " x", "trailing characters at line 1 column 93"},
        {"a string", R"("project")",
         "invalid type: string \"project\", expected struct Project at line 1 column 9"},
        {"revisions null", R"({"revisions":null})",
         "invalid type: null, expected a sequence at line 1 column 17"},
        {"revision a number", R"({"revisions":["a",2]})",
         "invalid type: integer `2`, expected a string at line 1 column 19"},
        {"messages null", R"({"messages":null})",
         "invalid type: null, expected a sequence at line 1 column 16"},
        {"history null", R"({"history":null})",
         "invalid type: null, expected a sequence at line 1 column 15"},
        {"short array", R"(["a","s","n",[],0,0])",
         "invalid length 6, expected struct Project with 8 elements at line 1 column 20"},
        {"ninth element", R"(["a","s","n",[],0,0,[],[],1])",
         "trailing characters at line 1 column 27"},
        {"too deep", std::string(129, '[') + std::string(129, ']'),
         "recursion limit exceeded at line 1 column 129"},
        {"on the second line", "{\n\"cursor\": true}",
         "invalid type: boolean `true`, expected usize at line 2 column 14"},
    };
    testing::expect_refusals(rows, read_project_json);
}

// ---- chat lines ----------------------------------------------------------------------------

TEST(ChatLines, WrittenAndReadBack) {
    // Empty attachments are dropped on writing, and null for failure or cost reads as absent. Keys
    // are written in a fixed order whatever the input order, so in a failure reason comes before
    // retryAfter and url, and in a cost the charge comes before the balance, which may be
    // negative. In the array form of five, the nested failure `["quota"]` and cost `[1,2]` are
    // positional as well.
    const testing::Written rows[] = {
        {"user line without attachments", R"({"role":"user","text":"hi"})",
         R"({"role":"user","text":"hi"})"},
        {"attachments", R"({"role":"user","text":"hi","attachments":["a.stl","b.3mf"]})",
         R"({"role":"user","text":"hi","attachments":["a.stl","b.3mf"]})"},
        {"empty attachments left out", R"({"role":"user","text":"hi","attachments":[]})",
         R"({"role":"user","text":"hi"})"},
        {"failure and cost null read as absent",
         R"({"role":"assistant","text":"t","failure":null,"cost":null})",
         R"({"role":"assistant","text":"t"})"},
        {"failure in key order",
         "{\"role\":\"assistant\",\"text\":\"\xe2\x9a\xa0 "
         "x\",\"failure\":{\"url\":\"https://"
         "u\",\"retryAfter\":30,\"detail\":null,\"reason\":\"rate-limit\",\"extra\":1}}",
         "{\"role\":\"assistant\",\"text\":\"\xe2\x9a\xa0 "
         "x\",\"failure\":{\"reason\":\"rate-limit\",\"retryAfter\":30,\"url\":\"https://u\"}}"},
        {"negative balance",
         R"({"role":"assistant","text":"t","cost":{"balanceMicros":-5,"chargedMicros":1200}})",
         R"({"role":"assistant","text":"t","cost":{"chargedMicros":1200,"balanceMicros":-5}})"},
        {"extra key of a newer version", R"({"role":"r","text":"t","mood":"good"})",
         R"({"role":"r","text":"t"})"},
        {"array form of two", R"(["user","hi"])", R"({"role":"user","text":"hi"})"},
        {"array form of five", R"(["assistant","t",["a"],["quota"],[1,2]])",
         R"({"role":"assistant","text":"t","attachments":["a"],"failure":{"reason":"quota"},"cost":{"chargedMicros":1,"balanceMicros":2}})"},
    };
    for (const auto& row : rows) {
        // Each line is read as the single message of a whole project, so it passes through the
        // same reader as a real file. The first argument is empty because nothing follows the
        // messages.
        const auto p = read_project_json(project("", "[" + std::string(row.in) + "]"));
        ASSERT_TRUE(p) << row.name << ": " << p.error();
        // Guards the index into the messages below.
        ASSERT_EQ(p->messages.size(), 1u);
        std::string out;
        p->messages[0].serialize(out);
        EXPECT_EQ(out, row.out) << row.name;
    }
}

// These rows leave out the position, since each line sits inside a project and its column would
// depend on the text around it.
TEST(ChatLines, Refusals) {
    // Attachments may be missing or empty but not null, unlike failure and cost. Once given, a
    // failure needs its reason and a cost needs its balance. Reason names are hyphenated, so
    // `rateLimited` does not pass for `rate-limit`. When both role and text are missing, role is
    // the one named.
    const testing::Refusal rows[] = {
        {"attachments null", R"({"role":"u","text":"t","attachments":null})",
         "invalid type: null, expected a sequence"},
        {"no text", R"({"role":"u"})", "missing field `text`"},
        {"no role before no text", R"({})", "missing field `role`"},
        {"cost without balance", R"({"role":"u","text":"t","cost":{"chargedMicros":1}})",
         "missing field `balanceMicros`"},
        {"failure without reason", R"({"role":"u","text":"t","failure":{}})",
         "missing field `reason`"},
        {"retry after negative",
         R"({"role":"u","text":"t","failure":{"reason":"other","retryAfter":-1}})",
         "invalid value: integer `-1`, expected u64"},
        {"reason outside the failure names",
         R"({"role":"u","text":"t","failure":{"reason":"rateLimited"}})",
         "unknown variant `rateLimited`, expected one of `network`, `rate-limit`, `quota`, `sign-in`, "
         "`not-allowed`, `too-long`, `model`, `slow`, `build`, `credits`, `suspended`, `update`, `other`"},
        {"role twice", R"({"role":"u","role":"v","text":"t"})", "duplicate field `role`"},
        {"a string", R"("hi")", "invalid type: string \"hi\", expected struct Line"},
        {"array of one", R"(["user"])", "invalid length 1, expected struct Line with 5 elements"},
        {"array of six", R"(["u","t",[],null,null,1])", "trailing characters"},
    };
    for (const auto& row : rows) {
        const std::string message =
            testing::failure(read_project_json(project("", "[" + std::string(row.json) + "]")));
        // Cuts the message before " at line ". If that were not found, `find` would return npos
        // and `substr` would keep the whole message, so the comparison still works.
        EXPECT_EQ(message.substr(0, message.find(" at line ")), row.message) << row.name;
    }
}

// ---- revision entries ----------------------------------------------------------------------

TEST(RevisionEntries, WrittenAndReadBack) {
    // An entry without a time gets 0, and that 0 is written out. The array form needs a label and
    // a source, with the time as an optional third value. A source given as a one-word object,
    // `{"import":null}`, is written back as the plain word.
    const testing::Written rows[] = {
        {"every source",
         R"([{"label":"a","source":"chat","time":1},{"label":"b","source":"editor","time":2},{"label":"c","source":"dimensions","time":3},{"label":"d","source":"import","time":4},{"label":"e","source":"sample","time":5}])",
         R"([{"label":"a","source":"chat","time":1},{"label":"b","source":"editor","time":2},{"label":"c","source":"dimensions","time":3},{"label":"d","source":"import","time":4},{"label":"e","source":"sample","time":5}])"},
        {"no time", R"([{"source":"chat","label":"x"}])",
         R"([{"label":"x","source":"chat","time":0}])"},
        {"source as a one-word object", R"([{"label":"x","source":{"import":null},"time":9}])",
         R"([{"label":"x","source":"import","time":9}])"},
        {"array forms", R"([["x","editor"],["y","sample",7]])",
         R"([{"label":"x","source":"editor","time":0},{"label":"y","source":"sample","time":7}])"},
    };
    for (const auto& row : rows) {
        // The row holds a complete list, so the key and its leading comma are added here before it
        // is handed to the helper.
        const auto p = read_project_json(project(",\"history\":" + std::string(row.in)));
        ASSERT_TRUE(p) << row.name << ": " << p.error();
        // The list is rebuilt by hand because entries are serialized one at a time, each appending
        // to the same string.
        std::string out = "[";
        for (const auto& info : p->history) {
            // The string starts as "[", so a size above 1 means an entry has already been added
            // and a comma is due. For two entries that gives no comma before the first and one
            // before the second.
            if (out.size() > 1) out += ',';
            info.serialize(out);
        }
        EXPECT_EQ(out + "]", row.out) << row.name;
    }
}

// To check a column, add the offset within the row to 101. In `[{"label":"x"}]` the inner closing
// brace is the 14th character, so the missing source is reported at 115. A source of the wrong
// type fails at its first character, 101 + 24 = 125, while the unknown word `Chat` is reported at
// its closing quote, 130.
TEST(RevisionEntries, Refusals) {
    // Positions count from the start of the file, project()'s 101 bytes before the history.
    const testing::Refusal rows[] = {
        {"source in capitals", R"([{"label":"x","source":"Chat"}])",
         "unknown variant `Chat`, expected one of `chat`, `editor`, `dimensions`, `import`, "
         "`sample` at line 1 column 130"},
        {"source a number", R"([{"label":"x","source":1}])", "expected value at line 1 column 125"},
        {"source null", R"([{"label":"x","source":null}])", "expected value at line 1 column 125"},
        {"source true", R"([{"label":"x","source":true}])", "expected value at line 1 column 125"},
        {"source a list", R"([{"label":"x","source":[]}])", "expected value at line 1 column 125"},
        {"time negative", R"([{"label":"x","source":"chat","time":-1}])",
         "invalid value: integer `-1`, expected u64 at line 1 column 140"},
        {"time with a fraction", R"([{"label":"x","source":"chat","time":1.5}])",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 141"},
        {"no source", R"([{"label":"x"}])", "missing field `source` at line 1 column 115"},
        {"no label first", R"([{}])", "missing field `label` at line 1 column 104"},
        {"array of one", R"([["x"]])",
         "invalid length 1, expected struct RevisionInfo with 3 elements at line 1 column 107"},
        {"array of four", R"([["x","chat",1,2]])", "trailing characters at line 1 column 117"},
        {"a number", R"([5])",
         "invalid type: integer `5`, expected struct RevisionInfo at line 1 column 103"},
    };
    for (const auto& row : rows) {
        // The whole message is compared here, position included, unlike for the chat lines.
        EXPECT_EQ(
            testing::failure(read_project_json(project(",\"history\":" + std::string(row.json)))),
            row.message)
            << row.name;
    }
}

// Calls the free function for the enum itself, without an entry around it. The quotes are part of
// what it writes, so a caller must not add its own.
TEST(RevisionSources, Words) {
    std::string out;
    serialize(RevisionSource::Dimensions, out);
    EXPECT_EQ(out, "\"dimensions\"");
}

}  // namespace
}  // namespace quillmere::records
