/*
 * Checks the command table that macros build from commands.def, and the dispatcher that serves it,
 * from several sides. The file is read again as plain text and compared with command_table() row
 * by row; then every command is dispatched with arguments made from its own declared kinds, to see
 * which thread answers and how often. A parameterised suite pins the exact sentences given for bad
 * arguments, and a last group feeds hand-made answers to each row's answer_check. The table tests
 * need no app, while those built on DispatchTest start one first and pass their calls through
 * dispatch or call_text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "app/arguments.hpp"
#include "command_args.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

// A row of commands.def as its text says it, read apart from the macros that build the table.
struct WrittenArg {
    std::string key;
    ArgKind kind;
    // True for QM_OPT, false for QM_ARG and for the entry made from QM_BODY.
    bool optional;
};
struct WrittenRow {
    std::string name;
    Runs runs;
    // In the order they stand in the file, which the table test compares position by position.
    std::vector<WrittenArg> args;
};

// Maps the kind word of a QM_ARG or QM_OPT to its enum value. ArgKind::body has no word here
// because written_rows sets it directly when it meets QM_BODY().
ArgKind kind_named(std::string_view name) {
    static const std::pair<std::string_view, ArgKind> kinds[] = {
        {"text", ArgKind::text},     {"u64", ArgKind::u64},     {"i32", ArgKind::i32},
        {"number", ArgKind::number}, {"flag", ArgKind::flag},   {"texts", ArgKind::texts},
        {"array", ArgKind::array},   {"object", ArgKind::object}, {"value", ArgKind::value}};
    for (const auto& [written, kind] : kinds)
        if (written == name) return kind;
    // ADD_FAILURE marks the test failed without returning, which a fatal assertion could not do in
    // a function that returns a value. The fallback kind lets the remaining rows still be read.
    ADD_FAILURE() << "no argument kind " << name;
    return ArgKind::value;
}

// Each row runs from its QM_COMMAND or QM_MISSING to the parenthesis that closes it.
std::vector<WrittenRow> written_rows() {
    // A file that cannot be opened gives an empty text and so no rows, which the count check in
    // the first test turns into a failure.
    std::ifstream file(QM_COMMANDS_DEF);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Multiline lets ^ match at each line start, so a row counts only when its macro is the first
    // thing on its line; an indented or commented one is passed over. Group 1 is the macro's word,
    // 2 the command name, 3 where it runs.
    const std::regex row_start(R"(^QM_(COMMAND|MISSING)\((\w+),\s*(inline_|task),)", std::regex::multiline);
    // Group 2 is the key and group 3 the kind, so QM_OPT(label, text) reads as an optional text
    // named label. The QM_BODY() branch has no groups, and an unmatched group 1 is how the loop
    // below tells it apart.
    const std::regex field(R"(QM_(ARG|OPT)\((\w+),\s*(\w+)\)|QM_BODY\(\))");
    std::vector<WrittenRow> rows;
    for (auto row = std::sregex_iterator(text.begin(), text.end(), row_start); row != std::sregex_iterator();
         ++row) {
        // Index just past the row's opening parenthesis: three characters of QM_, the macro's
        // word, and the parenthesis itself. For COMMAND at position 0 that is 7 + 4 = 11.
        auto end = static_cast<std::size_t>(row->position(0)) + row->length(1) + 4;
        // Depth starts at 1 for the parenthesis already passed, and the nested ones of QM_ARG and
        // the like raise and lower it. The loop stops with end one past the closing parenthesis.
        // Parentheses inside quoted text are counted too, so a row's sentences must keep them
        // balanced.
        for (int depth = 1; end < text.size() && depth > 0; ++end)
            depth += text[end] == '(' ? 1 : text[end] == ')' ? -1 : 0;
        // The fields are searched from after the comma that follows inline_ or task up to the
        // row's end, so one row cannot pick up the arguments of the next.
        const auto from = static_cast<std::size_t>(row->position(0) + row->length(0));
        const std::string body = text.substr(from, end - from);
        WrittenRow written{(*row)[2].str(), (*row)[3] == "inline_" ? Runs::inline_ : Runs::task, {}};
        for (auto f = std::sregex_iterator(body.begin(), body.end(), field); f != std::sregex_iterator(); ++f) {
            if ((*f)[1].matched)
                written.args.push_back({(*f)[2].str(), kind_named((*f)[3].str()), (*f)[1] == "OPT"});
            else
                written.args.push_back({"body", ArgKind::body, false});
        }
        rows.push_back(std::move(written));
    }
    return rows;
}

// The table the macros build holds every row of the file as written: its name, where it runs
// and its arguments in order, and nothing else.
TEST(CommandTable, HoldsEveryWrittenRowWithWhereItRunsAndItsArguments) {
    const auto rows = written_rows();
    // Stops here when too few rows were read, so that a wrong path or a pattern that no longer
    // fits the file is reported as such and not as a mismatch in the table.
    ASSERT_GT(rows.size(), 70u) << "the rows of " << QM_COMMANDS_DEF << " were not read";
    std::set<std::string_view> names;
    for (const auto& command : command_table()) names.insert(command.name);
    // A set drops duplicates, so equal sizes mean distinct names. With the equal row count below
    // and each written name found in the table, distinct written rows leave no room for an extra
    // entry.
    EXPECT_EQ(names.size(), command_table().size()) << "a name is in the table twice";
    EXPECT_EQ(command_table().size(), rows.size());
    for (const auto& row : rows) {
        const Command* command = find_command(row.name);
        // Fatal, because the pointer is dereferenced in the checks that follow.
        ASSERT_NE(command, nullptr) << row.name;
        EXPECT_EQ(command->runs, row.runs) << row.name;
        // Exactly the entry of where it runs.
        EXPECT_EQ(command->inline_entry != nullptr, row.runs == Runs::inline_) << row.name;
        EXPECT_EQ(command->task_entry != nullptr, row.runs == Runs::task) << row.name;
        // Fatal as well: the loop below indexes both lists by the written row's size.
        ASSERT_EQ(command->args.size(), row.args.size()) << row.name;
        for (std::size_t i = 0; i < row.args.size(); ++i) {
            EXPECT_EQ(command->args[i].key, row.args[i].key) << row.name;
            EXPECT_EQ(command->args[i].kind, row.args[i].kind) << row.name << " " << row.args[i].key;
            EXPECT_EQ(command->args[i].optional, row.args[i].optional) << row.name << " " << row.args[i].key;
        }
    }
    // Lookup takes the whole name and minds case: one of these lacks the final s of list_projects,
    // the other differs from it only in its capital.
    EXPECT_EQ(find_command("list_project"), nullptr);
    EXPECT_EQ(find_command("List_projects"), nullptr);
}

// The page's client counts on where these run: a preview's model answers before dispatch
// returns; the reads of stored designs, which wait for the store lock, and the edits are tasks.
TEST(CommandTable, ReadsTheRowsTheClientCountsOn) {
    const std::pair<std::string_view, Runs> counted_on[] = {{"list_projects", Runs::task},
                                                            {"read_mesh", Runs::task},
                                                            {"list_profiles", Runs::task},
                                                            {"read_preview", Runs::inline_},
                                                            {"open_project", Runs::task},
                                                            {"preview_edit", Runs::task}};
    for (const auto& [name, runs] : counted_on) {
        const Command* command = find_command(name);
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->runs, runs) << name;
    }
}

// The record a handler gets holds each argument as read: moved from the call, optional ones
// empty when missing or null.
TEST(CommandTable, RecordsHoldTheirArgumentsByName) {
    // These hold at compile time, so changing how a kind maps to a field type breaks the build.
    // Required arguments are plain values and optional ones std::optional; a raw body is held as
    // an optional too.
    static_assert(std::is_same_v<decltype(arguments::history::delta), std::int32_t>);
    static_assert(
        std::is_same_v<decltype(arguments::commit_edit::coalesce), std::optional<std::string>>);
    static_assert(std::is_same_v<decltype(arguments::preview_edit::recipe), tl::json::Value>);
    static_assert(std::is_same_v<decltype(arguments::save_photo::body), std::optional<RawBody>>);
    std::vector<std::string_view> keys;
    for (const auto& arg : find_command("commit_edit")->args) keys.push_back(arg.key);
    // Vector equality also fixes the order, which matters beyond layout: the first bad argument in
    // this order is the one reported.
    EXPECT_EQ(keys, (std::vector<std::string_view>{"id", "epoch", "changes", "recipe", "label",
                                                   "coalesce"}));
}

// Arguments that every command can read: a value of each declared kind.
std::string readable_args(const Command& command) {
    tl::json::Value args = tl::json::Value::object();
    // Optional arguments are filled in as well, so their readers are exercised too. The values
    // only need to be readable; the command may still answer with an error, such as an id that
    // matches no stored design.
    for (const auto& arg : command.args) {
        // The switch has no default, so a compiler that warns about unhandled enumerators will
        // point here when a kind is added.
        switch (arg.kind) {
            case ArgKind::text:
                args.add(std::string(arg.key), "00000000-0000-4000-8000-000000000000");
                break;
            case ArgKind::u64:
                args.add(std::string(arg.key), std::uint64_t{0});
                break;
            case ArgKind::i32:
                args.add(std::string(arg.key), std::int64_t{-1});
                break;
            case ArgKind::number:
                args.add(std::string(arg.key), 0.2);
                break;
            case ArgKind::flag:
                args.add(std::string(arg.key), false);
                break;
            case ArgKind::texts:
                args.add(std::string(arg.key), tl::json::Value::array());
                break;
            case ArgKind::array:
                args.add(std::string(arg.key), tl::json::Value::array());
                break;
            case ArgKind::object:
                args.add(std::string(arg.key), tl::json::Value::object());
                break;
            case ArgKind::value:
                args.add(std::string(arg.key), "light");
                break;
            // A raw body has no place in a JSON object; the dispatch test sends a RawBody for such
            // commands instead.
            case ArgKind::body:
                break;
        }
    }
    return tl::json::write(args);
}

struct DispatchTest : AppFixture {
    // gtest constructs a new fixture for each test, so start() has run before any test body,
    // including each row of the parameterised suite.
    DispatchTest() { start(); }
};

TEST_F(DispatchTest, EveryCommandAnswersOnceInlineOnTheCallerAndTasksOnAWorker) {
    for (const auto& command : command_table()) {
        SCOPED_TRACE(std::string(command.name));
        Call call;
        call.name = std::string(command.name);
        // Only the first argument is looked at, so a command that takes a raw body must declare it
        // first to be given one here. The empty check keeps front() from being called on a command
        // without arguments.
        bool raw = !command.args.empty() && command.args.front().kind == ArgKind::body;
        if (raw)
            call.args = RawBody{{0x89, 'P', 'N', 'G'}, {{"photo-name", "a.png"}}};
        else
            call.args = tl::json::parse(readable_args(command)).value();
        Answered answered;
        ASSERT_TRUE(dispatch(app, std::move(call), answered.reply()));
        // Looked at before wait() is called, since waiting first would hide an inline command that
        // answered late. The lock guards fields the reply may fill from another thread, and this
        // block releases it before the wait.
        if (command.runs == Runs::inline_) {
            std::lock_guard lock(answered.mutex);
            ASSERT_TRUE(answered.answer.has_value())
                << "an inline command answers before dispatch returns";
            EXPECT_EQ(answered.thread, std::this_thread::get_id());
        }
        Answer answer = answered.wait();
        if (command.runs == Runs::task) {
            EXPECT_NE(answered.thread, std::this_thread::get_id());
        }
        // A row with an unavailable sentence must answer with exactly that text. Other rows may
        // fail in their own way, but not with the wording kept for unavailable commands.
        if (!command.unavailable.empty()) {
            EXPECT_EQ(text_of(answer), "err " + std::string(command.unavailable));
        } else {
            EXPECT_EQ(text_of(answer).find("isn't available yet"), std::string::npos)
                << text_of(answer);
        }
        // Nothing answers twice, even later.
        runtime.block_on([]() -> boost::asio::awaitable<void> {
            // Gives a stray second reply time to raise the count before it is read under the lock.
            co_await tl::runtime::sleep_for(std::chrono::milliseconds(1));
        }());
        std::lock_guard lock(answered.mutex);
        EXPECT_EQ(answered.count, 1);
    }
}

struct ArgRow {
    std::string command;
    std::string args;
    // The full text call_text gives back, with "err " in front of a failure's sentence.
    std::string answer;
};
// gtest finds this by argument-dependent lookup, so it must stay in ArgRow's namespace. It names
// the failing row by command and arguments.
void PrintTo(const ArgRow& row, std::ostream* os) {
    *os << row.command << " " << row.args;
}

// WithParamInterface adds the row parameter to a fixture that already exists, so each ArgRow runs
// as its own test on a freshly started app.
struct ArgumentErrors : DispatchTest, ::testing::WithParamInterface<ArgRow> {};

TEST_P(ArgumentErrors, AreTheShellsSentences) {
    EXPECT_EQ(call_text(GetParam().command, GetParam().args), GetParam().answer);
}

// Carries its own JSON quotes, so it can be joined straight into argument text as a well-formed
// id, leaving a later argument to be the bad one.
const std::string uuid = "\"00000000-0000-4000-8000-000000000000\"";

// A number of the right type but out of range is an invalid value, while the wrong sort of number
// is an invalid type: -1 against 1.5 for u64. The delta rows sit one step outside i32, whose
// limits are -2147483648 and 2147483647. The model_facts row shows its arguments were accepted by
// getting as far as the missing design, and the misspelt list_project is not taken at all.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgRow{"open_project", "{}", "err command open_project missing required key id"},
        ArgRow{"chat", "{\"id\":" + uuid + ",\"epoch\":0}",
               "err command chat missing required key prompt"},
        ArgRow{"open_project", "{\"id\":5}",
               "err invalid args `id` for command `open_project`: invalid type: integer `5`, "
               "expected a string"},
        ArgRow{"open_project", "{\"id\":null}",
               "err invalid args `id` for command `open_project`: invalid type: null, expected a "
               "string"},
        ArgRow{"history", "{\"id\":" + uuid + ",\"epoch\":-1,\"delta\":0}",
               "err invalid args `epoch` for command `history`: invalid value: integer `-1`, "
               "expected u64"},
        ArgRow{"history", "{\"id\":" + uuid + ",\"epoch\":1.5,\"delta\":0}",
               "err invalid args `epoch` for command `history`: invalid type: floating point "
               "`1.5`, expected u64"},
        ArgRow{"history", "{\"id\":" + uuid + ",\"epoch\":0,\"delta\":2147483648}",
               "err invalid args `delta` for command `history`: invalid value: integer "
               "`2147483648`, expected i32"},
        ArgRow{"history", "{\"id\":" + uuid + ",\"epoch\":0,\"delta\":-2147483649}",
               "err invalid args `delta` for command `history`: invalid value: integer "
               "`-2147483649`, expected i32"},
        ArgRow{"history", "{\"id\":" + uuid + ",\"epoch\":0,\"delta\":\"1\"}",
               "err invalid args `delta` for command `history`: invalid type: string \"1\", "
               "expected i32"},
        ArgRow{"list_models", "{\"refresh\":1}",
               "err invalid args `refresh` for command `list_models`: invalid type: integer `1`, "
               "expected a boolean"},
        ArgRow{"copy_assets", "{\"from\":\"a\",\"to\":\"b\",\"ids\":[\"m1\",2]}",
               "err invalid args `ids` for command `copy_assets`: invalid type: integer `2`, "
               "expected a string"},
        ArgRow{"copy_assets", "{\"from\":\"a\",\"to\":\"b\",\"ids\":{}}",
               "err invalid args `ids` for command `copy_assets`: invalid type: map, expected a "
               "sequence"},
        ArgRow{"add_profile",
               "{\"id\":" + uuid + ",\"epoch\":0,\"path\":\"a.svg\",\"height\":\"2\"}",
               "err invalid args `height` for command `add_profile`: invalid type: string \"2\", "
               "expected f64"},
        ArgRow{"local_edit", "{\"id\":" + uuid + ",\"epoch\":0,\"dimensions\":[]}",
               "err invalid args `dimensions` for command `local_edit`: invalid type: sequence, "
               "expected a map"},
        // The first bad argument in the command's order is the one reported.
        ArgRow{"rename_project", "{\"name\":3}",
               "err command rename_project missing required key id"},
        // Optional arguments may be null or missing; unknown keys are ignored.
        ArgRow{"model_facts",
               "{\"id\":" + uuid + ",\"revision\":" + uuid + ",\"layerHeight\":null,\"extra\":1}",
               "err That design is no longer on this computer."},
        ArgRow{"bambu_colors", "{\"lang\":7}",
               "err invalid args `lang` for command `bambu_colors`: invalid type: integer `7`, "
               "expected a string"},
        ArgRow{"set_appearance", "{\"appearance\":\"purple\"}",
               "err invalid args `appearance` for command `set_appearance`: unknown variant "
               "`purple`, expected one "
               "of `light`, `dark`, `system`"},
        ArgRow{"set_ams", "{\"ams\":{\"units\":[],\"spare\":1}}",
               "err invalid args `ams` for command `set_ams`: unknown field `spare`, expected "
               "`units` or `external`"},
        ArgRow{"list_project", "{}", "err not taken"}));

TEST_F(DispatchTest, KeyedArgumentsOfARawBodyCallAreRefused) {
    Call call;
    call.name = "open_project";
    call.args = RawBody{{1, 2, 3}, {}};
    Answered answered;
    // The call is still taken; the refusal arrives through the reply like any other failure. The
    // bytes themselves play no part in the expected sentence, which names the first key the
    // command wants.
    ASSERT_TRUE(dispatch(app, std::move(call), answered.reply()));
    EXPECT_EQ(text_of(answered.wait()),
              "err command open_project expected a value for key id but the IPC call used a bytes "
              "payload");
}

// ---- answers held to their rows

struct AnswerCase {
    const char* command;
    Answer answer;
    const char* departs;  // a part of how the answer departs from its row; null when it does not
};

TEST(CommandTable, HoldsEachAnswerToWhatItsRowSays) {
    // Wraps the text as it stands, without parsing it, so a case can hold any JSON a handler might
    // give.
    const auto json = [](const char* text) { return Answer{JsonAnswer{text}}; };
    // Fitting and departing answers stand side by side. Expected fragments carry the path to the
    // fault: [0] is an array index, ["box"] a map key, and .bounds[0] the first corner, which has
    // two numbers where the accepted case has three. For placements, bounds may be null but must
    // be present, and an empty object fits where an empty array does not.
    const AnswerCase cases[] = {
        {"list_projects", json(R"([{"id":"a","name":"Box","updated":1}])"), nullptr},
        {"list_projects", json(R"([{"id":"a","name":"Box"}])"), "[0]: no key `updated`"},
        {"duplicate_project", json(R"({"id":"a","name":"Box","updated":1,"extra":2})"),
         "a key `extra` that struct ProjectSummary does not have"},
        {"set_appearance", json(R"({"appearance":"dark"})"), "expected null"},
        {"copy_assets", json(R"(["a1","a2"])"), nullptr},
        {"copy_assets", json(R"(["a1",2])"), "[1]: expected a text"},
        {"read_mesh", json("null"), "JSON where its row says raw bytes"},
        {"read_mesh", Answer{BytesAnswer{{1, 2, 3}}}, nullptr},
        {"feature_ghost", json("null"), nullptr},
        {"pick_files", Answer{BytesAnswer{{1}}}, "raw bytes where its row says JSON"},
        {"export_model", json("null"), nullptr},
        {"graphics_info",
         json(R"({"adapters":[],"highPerformance":null,"hybrid":false,"preference":"fastest","applied":false})"),
         "preference: “fastest” is not one of its words"},
        {"mix_options",
         json(R"([{"color":"#FF0000","kit":null,"spools":{"components":[],"ratios":[1],"predicted":"#FF0000",)"
              R"("deltaE":1.5,"accuracy":"close"}}])"),
         "[0].spools.accuracy: “close” is not one of its words"},
        {"auth_status", json(R"({"signedIn":true,"login":"ada","host":null,"error":null,"timedOut":false})"), nullptr},
        {"auth_status", json(R"({"signedIn":"yes","login":null,"host":null,"error":null,"timedOut":false})"),
         "signedIn: expected a flag"},
        {"set_provider", json(R"({"kind":"vintrel"})"), "a key `kind` that struct SettingsView does not have"},
        {"placements", json("{}"), nullptr},
        {"placements",
         json(R"({"box":{"feature":0,"object":0,"op":"add","copies":1,"instances":[[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]],)"
              R"("bounds":[[0,0,0],[1,1,1]]},"g/hole":{"feature":1,"object":0,"op":"cut","copies":1,"instances":[],)"
              R"("bounds":null}})"),
         nullptr},
        {"placements", json(R"({"box":{"feature":0,"object":0,"op":"add","copies":1,"instances":[]}})"),
         "[\"box\"]: no key `bounds`"},
        {"placements", json(R"({"box":{"feature":0,"object":0,"op":"add","copies":1,"instances":[],"bounds":[[0,0],[1,1,1]]}})"),
         "[\"box\"].bounds[0]"},
        {"placements", json("[]"), "expected an object"},
        // A failure's sentence answers any row.
        {"open_project", Answer{FailureAnswer{"That design is no longer on this computer."}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Command* command = find_command(c.command);
        ASSERT_NE(command, nullptr);
        // Fatal, because the check is called on the next step.
        ASSERT_NE(command->answer_check, nullptr);
        // Gives no value when the answer fits its row, otherwise a text saying where it departs.
        const auto departs = command->answer_check(c.answer);
        if (!c.departs) {
            EXPECT_EQ(departs, std::nullopt);
        } else {
            ASSERT_TRUE(departs.has_value());
            // Matches a part of the text, so a case need not repeat the whole message; the full
            // one is printed on failure.
            EXPECT_NE(departs->find(c.departs), std::string::npos) << *departs;
        }
    }
}

// Covers the rows the cases above do not touch, unavailable ones included, so that a command
// cannot be added without a check on its answer.
TEST(CommandTable, ChecksEveryRowsAnswer) {
    for (const Command& command : command_table()) EXPECT_NE(command.answer_check, nullptr) << command.name;
}

}  // namespace
}  // namespace quillmere::app::testing
