// The settings file: the default record and its written form, the forgiving key rules, the
// faults that refuse the whole file, the choice of settings at start-up, the settings view and
// the strict enumeration arguments.
#include <gtest/gtest.h>

#include "records/arguments.hpp"
#include "records/settings.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

using testing::parse;

// The written form of a default Settings, and the base that with() edits for the expected texts
// below. The key "tier" appears twice, once inside "ai" and once at the top level, which matters
// for the search in with().
constexpr std::string_view default_text =
    R"({"bambu":null,"model":null,"effort":null,"ai":{"kind":"vintrel","tier":"balanced"},)"
    R"("tier":"balanced","byok":[],"local":null,"ams":{"units":[[null,null,null,null]],)"
    R"("external":null},"gpu":"highPerformance","appearance":"light","checkForUpdates":true})";

// Turns a failed write into its message in round brackets. Settings are written as an object that
// starts with a brace, so a failure can't be taken for one in a comparison.
std::string written(const Settings& settings) {
    auto text = Settings::to_json(settings);
    return text ? *text : "(" + text.error() + ")";
}

TEST(SettingsFile, EmptyObjectIsTheDefaultRecord) {
    // Reading an empty object and building a default record must agree, both as records and as
    // text. If they differed, a user with an empty file would get other settings than one with no
    // file.
    const auto settings = Settings::from_json("{}");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(*settings, Settings{});
    EXPECT_EQ(written(*settings), default_text);
    EXPECT_EQ(written(Settings{}), default_text);
}

// Each row's text is the value of one key; the row says what the settings then write for the
// whole file. Every row loads: bad values give the key's default.
struct LenientCase {
    std::string_view name;
    std::string_view file;
    // These are views, so the text behind them has to live as long as the tests. The expected
    // texts are therefore string constants at namespace level; a with() call written directly in a
    // row would leave a view of a destroyed string.
    std::string_view expected;  // the written settings
};
void PrintTo(const LenientCase& row, std::ostream* os) {
    *os << row.name;
}

class SettingsLenient : public ::testing::TestWithParam<LenientCase> {};

TEST_P(SettingsLenient, LoadsWithDefaultsForBadValues) {
    const auto& c = GetParam();
    // Bad values must not make the read fail, so the result is checked for success first. The
    // comparison with the full text then also shows that the neighbouring keys were not disturbed.
    const auto settings = Settings::from_json(c.file);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(written(*settings), c.expected);
}

std::string with(std::string_view key, std::string_view value) {
    // The default text with one key's value replaced.
    std::string text(default_text);
    // The key must exist in the default text. If it were not found, the sum below would wrap round
    // and point to an unrelated place near the start.
    const std::string marker = "\"" + std::string(key) + "\":";
    // Searches from the end so that "tier" finds the top-level key and not the one inside "ai",
    // which comes earlier. Adding the marker's length moves to the first character of the value.
    const auto at = text.rfind(marker) + marker.size();
    std::size_t end = at;
    int depth = 0;
    bool in_string = false;
    // Walks to the end of the value, which is the first comma or closing bracket outside strings
    // and nested values. For "ai" the comma after "vintrel" is passed over at depth 1, and the
    // scan stops at the comma after the closing brace, back at depth 0.
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (in_string) {
            // Skips the escaped character as well, so an escaped quote does not end the string.
            if (c == '\\')
                ++end;
            else if (c == '"')
                in_string = false;
            // Brackets and commas inside a string are text and must not reach the depth count
            // below.
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the surrounding object. This ends the last
            // key, "checkForUpdates", which has no comma after it.
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0)
            break;
    }
    return text.replace(at, end - at, value);
}

const std::string tier_word = with("tier", "\"pro\"");
// The input row gives the keys in another order and a null effort; the written form starts with
// "kind" and has no "effort".
const std::string copilot_ai = with("ai", R"({"kind":"copilot","model":"gpt-5"})");
const std::string dark = with("appearance", "\"dark\"");
const std::string no_checks = with("checkForUpdates", "false");
const std::string system_gpu = with("gpu", "\"system\"");
// Holds a single connection, the one left over in each of the rows that use it. None of those rows
// gives a type, so "openai" is the default that is filled in on reading.
const std::string two_byok =
    with("byok", R"([{"name":"work","type":"openai","baseUrl":"https://a","model":"m"}])");
const std::string local_set =
    with("local", R"({"server":"ollama","baseUrl":"http://127.0.0.1:11434/v1","model":"llama3"})");
// The rows give the colour as "1a2b3c" in a unit with one entry. Reading adds the hash sign,
// raises the letters to capitals and fills the unit up to four places with null.
const std::string ams_checked =
    with("ams", R"({"units":[[{"color":"#1A2B3C"},null,null,null]],"external":null})");
// In a raw string both backslashes reach the text, where JSON reads each pair as one. The path
// itself has single backslashes.
const std::string bambu_set =
    with("bambu", R"("C:\\Program Files\\Bambu Studio\\bambu-studio.exe")");

// Rows that expect default_text show a value being dropped. The rows that add "appearance":"dark"
// also show that reading goes on after the bad key. For "byok", entries are dropped one by one: of
// two with the same name the first stays, and an unreadable entry doesn't affect the others. For
// "ams", one bad colour or a fifth unit returns the whole value to its default.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsLenient,
    ::testing::Values(
        LenientCase{"tier trimmed", R"({"tier":"  pro \t"})", tier_word},
        LenientCase{"tier empty", R"({"tier":""})", default_text},
        LenientCase{"tier blanks", R"({"tier":"   "})", default_text},
        LenientCase{"tier a number", R"({"tier":5})", default_text},
        LenientCase{"gpu capitalised", R"({"gpu":"HighPerformance"})", default_text},
        LenientCase{"gpu word", R"({"gpu":"system"})", system_gpu},
        LenientCase{"gpu as a one-word object", R"({"gpu":{"system":null}})", system_gpu},
        LenientCase{"gpu object with a value", R"({"gpu":{"system":1}})", default_text},
        LenientCase{"appearance capitalised", R"({"appearance":"Dark"})", default_text},
        LenientCase{"appearance word", R"({"appearance":"dark"})", dark},
        LenientCase{"checks a string", R"({"checkForUpdates":"no"})", default_text},
        LenientCase{"checks false", R"({"checkForUpdates":false})", no_checks},
        LenientCase{"ai of an unknown kind", R"({"ai":{"kind":"openai"},"appearance":"dark"})",
                    dark},
        LenientCase{"ai null", R"({"ai":null,"appearance":"dark"})", dark},
        LenientCase{"ai without kind", R"({"ai":{"tier":"x"}})", default_text},
        LenientCase{"ai copilot", R"({"ai":{"model":"gpt-5","kind":"copilot","effort":null}})",
                    copilot_ai},
        LenientCase{
            "byok first of a name wins",
            R"({"byok":[{"name":"work","baseUrl":"https://a","model":"m"},{"name":"work","baseUrl":"https://b","model":"n"}]})",
            two_byok},
        LenientCase{
            "byok name with a blank dropped",
            R"({"byok":[{"name":"my work","baseUrl":"https://b","model":"n"},{"name":"work","baseUrl":"https://a","model":"m"}]})",
            two_byok},
        LenientCase{
            "byok unreadable entry dropped",
            R"({"byok":[{"name":"x"},5,{"name":"work","baseUrl":"https://a","model":"m"}]})",
            two_byok},
        LenientCase{
            "byok name of 65 characters dropped",
            R"({"byok":[{"name":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","baseUrl":"https://b","model":"n"},{"name":"work","baseUrl":"https://a","model":"m"}]})",
            two_byok},
        LenientCase{"byok not an array", R"({"byok":{}})", default_text},
        LenientCase{"local null", R"({"local":null})", default_text},
        LenientCase{"local empty object", R"({"local":{}})", default_text},
        LenientCase{"local a string", R"({"local":"ollama"})", default_text},
        LenientCase{
            "local read",
            R"({"local":{"server":"ollama","baseUrl":"http://127.0.0.1:11434/v1","model":"llama3","extra":1}})",
            local_set},
        LenientCase{"ams extra key", R"({"ams":{"units":[],"x":1}})", default_text},
        LenientCase{"ams five units", R"({"ams":{"units":[[],[],[],[],[]]}})", default_text},
        LenientCase{"ams bad colour", R"({"ams":{"units":[[{"color":"red"}]]}})", default_text},
        LenientCase{"ams checked on reading", R"({"ams":{"units":[[{"color":"1a2b3c"}]]}})",
                    ams_checked},
        LenientCase{"ams repeated inner key keeps the last",
                    R"({"ams":{"units":5,"units":[[{"color":"1a2b3c"}]]}})", ams_checked},
        LenientCase{"unknown key ignored",
                    R"({"theme":"dark","tools":{"a":[1,2]},"appearance":"dark"})", dark},
        LenientCase{"trailing blank lines", "{\"appearance\":\"dark\"}\n\r\n\t \n", dark},
        LenientCase{"bambu path",
                    R"({"bambu":"C:\\Program Files\\Bambu Studio\\bambu-studio.exe"})", bambu_set},
        LenientCase{"array form", R"([null,null,null,null,"pro"])", tier_word},
        LenientCase{"array form of all eleven", default_text.data() /* object */, default_text}));

TEST(SettingsFile, ArrayFormOfElevenReadsAsTheObject) {
    // The array has no keys, so values are matched by position, in the order in which the keys are
    // written. Adding or moving a setting changes the meaning of this form.
    const auto from_object = Settings::from_json(dark);
    const auto from_array = Settings::from_json(
        R"([null,null,null,{"kind":"vintrel","tier":"balanced"},"balanced",[],null,)"
        R"({"units":[[null,null,null,null]],"external":null},"highPerformance","dark",true])");
    ASSERT_TRUE(from_object && from_array);
    EXPECT_EQ(*from_object, *from_array);
}

TEST(SettingsFile, Refusals) {
    // Tolerance covers values of the wrong kind in some keys, not damaged JSON: a syntax error
    // refuses the file even inside a lenient or unknown key. The plain text settings bambu, model
    // and effort refuse a wrong type too. A known key given twice fails at the second key, for
    // "gpu" at its closing quote in column 21, while a repeated unknown key is passed over and the
    // fault in "model" is the one reported.
    const testing::Refusal rows[] = {
        {"model a number", R"({"model":5})",
         "invalid type: integer `5`, expected a string at line 1 column 10"},
        {"bambu a list", R"({"bambu":[]})",
         "invalid type: sequence, expected a string at line 1 column 9"},
        {"effort a boolean", R"({"effort":true})",
         "invalid type: boolean `true`, expected a string at line 1 column 14"},
        {"repeated lenient key", R"({"gpu":"system","gpu":"system"})",
         "duplicate field `gpu` at line 1 column 21"},
        {"repeated unknown key is skipped twice", R"({"x":1,"x":2,"model":[1]})",
         "invalid type: sequence, expected a string at line 1 column 21"},
        {"second object after the first", R"({} {})", "trailing characters at line 1 column 4"},
        {"text after the object", "{}\nx", "trailing characters at line 2 column 1"},
        {"not JSON", "settings", "expected value at line 1 column 1"},
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"a string", R"("x")",
         "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
        {"null", "null", "invalid type: null, expected struct Settings at line 1 column 4"},
        {"syntax error inside a lenient value", R"({"ai":{"kind":}})",
         "expected value at line 1 column 15"},
        {"syntax error inside an unknown key", R"({"old":[1,,2]})",
         "expected value at line 1 column 11"},
        {"twelve elements", R"([null,null,null,null,null,null,null,null,null,null,null,7])",
         "trailing characters at line 1 column 57"},
    };
    testing::expect_refusals(rows, [](std::string_view b) { return Settings::from_json(b); });
}

TEST(SettingsFile, RepeatedKeyRefusesEvenWhenTheFirstWasNull) {
    // Whether a key was seen has to be tracked apart from its value, because after null the field
    // looks as if it had not been read.
    EXPECT_FALSE(Settings::from_json(R"({"model":null,"model":"gpt"})"));
}

TEST(SettingsFile, SkippedKeysDisappearAtTheNextWrite) {
    // Unknown keys are not stored in the record, so writing the settings again removes them from
    // the file.
    const auto settings = Settings::from_json(R"({"legacy":{"x":1},"tier":"pro"})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(written(*settings), tier_word);
}

TEST(SettingsFile, WritingAPathThatIsNotUtf8Fails) {
    Settings settings;
    // The byte 0xff can't occur in UTF-8. The path is held as raw bytes, so the fault only appears
    // on writing, and it is returned as an error instead of a damaged or altered path.
    settings.bambu = std::string("C:\\Bambu\xff.exe");
    EXPECT_EQ(written(settings), "(path contains invalid UTF-8 characters)");
}

TEST(SettingsView, APathThatIsNotUtf8Fails) {
    SettingsView view;
    // The view has its own writer, which must refuse the same path with the same message as the
    // settings file does.
    view.bambu = std::string("C:\\Bambu\xff.exe");
    EXPECT_EQ(SettingsView::to_json(view).error(), "path contains invalid UTF-8 characters");
}

TEST(SettingsFile, TextsAreEscapedOnlyWhereJsonNeedsIt) {
    Settings settings;
    // The text mixes what must be escaped, namely quotes, the backslash and control characters,
    // with what must not be: é stays as its two UTF-8 bytes and the slash stays bare.
    settings.model = std::string("caf\xc3\xa9 \"q\" \\ \x01\t\n\x1f/");
    const auto text = written(settings);
    EXPECT_NE(text.find(R"("model":"café \"q\" \\ \u0001\t\n\u001f/")"), std::string::npos) << text;
}

// ---- start-up ------------------------------------------------------------------------------

SettingsFileRead file(std::string_view text) {
    // A read has three outcomes: no value for a missing file, a text for a file that was read, and
    // an error for one that could not be. This helper gives the second.
    return std::expected<std::string, std::string>(std::string(text));
}
// Gives the third outcome, where the file exists but its text could not be obtained. The reason
// ends up in the warning.
SettingsFileRead unreadable(std::string_view why) {
    return std::expected<std::string, std::string>(std::unexpect, std::string(why));
}

TEST(StartupSettings, ReadableSettingsFileWinsAndToolsIsNotRead) {
    bool tools_read = false;
    // The second source is passed as a function so that it is only read when needed. The flag
    // records a call, and it must still be false after the choice.
    const auto chosen = choose_startup_settings(file(dark), [&] {
        tools_read = true;
        return file("{}");
    });
    EXPECT_FALSE(tools_read);
    EXPECT_EQ(written(chosen.settings), dark);
    EXPECT_FALSE(chosen.warning);
    EXPECT_FALSE(chosen.set_aside_refused_file);
}

TEST(StartupSettings, RefusedSettingsFileFallsBackToToolsAndIsSetAside) {
    // A file that was read but refused by the parser is treated like an unreadable one: the next
    // source is used, the file is marked to be set aside, and the parser's message with its column
    // is quoted in the warning.
    const auto chosen = choose_startup_settings(file(R"({"model":5})"), [] { return file(dark); });
    EXPECT_EQ(written(chosen.settings), dark);
    EXPECT_TRUE(chosen.set_aside_refused_file);
    ASSERT_TRUE(chosen.warning);
    EXPECT_EQ(*chosen.warning,
              "Quillmere: settings.json couldn't be read (invalid type: integer `5`, expected a "
              "string at line 1 column 10); it will be kept as settings.json.unreadable at the "
              "next settings change. Using tools.json.");
}

TEST(StartupSettings, RefusedSettingsAndToolsGiveTheDefaults) {
    // Both sources fail here. The warning gives only the reason for settings.json and ends by
    // naming the defaults; the fault in the second text, which breaks off after a comma, is not
    // mentioned.
    const auto chosen = choose_startup_settings(unreadable("the file is larger than 8000000 bytes"),
                                                [] { return file("[1,"); });
    EXPECT_EQ(chosen.settings, Settings{});
    EXPECT_TRUE(chosen.set_aside_refused_file);
    ASSERT_TRUE(chosen.warning);
    EXPECT_EQ(*chosen.warning,
              "Quillmere: settings.json couldn't be read (the file is larger than 8000000 bytes); "
              "it will be kept as settings.json.unreadable at the next settings change. Using "
              "the default settings.");
}

TEST(StartupSettings, MissingFilesAreSilent) {
    // A missing settings file is a normal first start, so there is nothing to warn about and
    // nothing to set aside, even though the second source supplies the settings.
    const auto from_tools = choose_startup_settings(std::nullopt, [] { return file(dark); });
    EXPECT_EQ(written(from_tools.settings), dark);
    EXPECT_FALSE(from_tools.warning);
    EXPECT_FALSE(from_tools.set_aside_refused_file);
    const auto defaults =
        choose_startup_settings(std::nullopt, [] { return SettingsFileRead(std::nullopt); });
    EXPECT_EQ(defaults.settings, Settings{});
    EXPECT_FALSE(defaults.warning);
    // With no settings file, a broken second source leads to the defaults without a warning. A
    // warning therefore depends on settings.json having been refused.
    const auto refused_tools = choose_startup_settings(std::nullopt, [] { return file("[1,"); });
    EXPECT_EQ(refused_tools.settings, Settings{});
    EXPECT_FALSE(refused_tools.warning);
}

// ---- the view and the arguments ------------------------------------------------------------

TEST(SettingsView, WritesTheElevenKeysWithRowsAndNoGpu) {
    // The view has as many keys as the file but not the same ones: "engine" is added and "gpu" is
    // left out.
    SettingsView view;
    view.bambu = "C:\\b.exe";
    // Leaves the type and the optional members of the connection alone, so "openai" in the
    // expected text is the default type.
    auto connection = [](std::string name) {
        ByokConnection c;
        c.name = name;
        c.baseUrl = "https://" + name;
        c.model = "m";
        return c;
    };
    // A row is a connection plus a flag, written as one flat object with "hasKey" last. "vision"
    // is set on this row only and appears only there, so an unset one leaves no key.
    ByokRow first{connection("a"), false};
    first.connection.vision = true;
    // Choosing a connection as the provider writes its fields next to "kind":"byok", with no
    // nested object and no "hasKey", since that flag belongs to the row and not to the connection.
    view.ai = AiProvider{connection("b")};
    view.byok = {first, ByokRow{connection("b"), true}};
    view.appearance = Appearance::System;
    EXPECT_EQ(
        SettingsView::to_json(view).value(),
        R"({"engine":"native","bambu":"C:\\b.exe","model":null,"effort":null,)"
        R"("ai":{"kind":"byok","name":"b","type":"openai","baseUrl":"https://b","model":"m"},)"
        R"("tier":"balanced","byok":[{"name":"a","type":"openai","baseUrl":"https://a",)"
        R"("model":"m","vision":true,"hasKey":false},{"name":"b","type":"openai",)"
        R"("baseUrl":"https://b","model":"m","hasKey":true}],"local":null,)"
        R"("ams":{"units":[[null,null,null,null]],"external":null},"appearance":"system",)"
        R"("checkForUpdates":true})");
}

TEST(SettingsArguments, AppearanceAndGpuPreference) {
    struct Row {
        std::string_view name;
        std::string_view arguments;
        std::string_view result;  // the word read, or the failure
    };
    // Puts the word read and the failure into one string, so that a single table can hold good and
    // bad rows. Writing the value back with word_of also checks that reading and writing use the
    // same words.
    auto appearance = [](std::string_view args) -> std::string {
        // The function gets the whole arguments object and looks up the key itself, which is how
        // it can tell a missing key from a bad value. The command and key names are only needed
        // for the messages.
        auto r = appearance_from_arg("set_appearance", "appearance", parse(args));
        return r ? std::string(word_of(*r)) : r.error();
    };
    auto gpu = [](std::string_view args) -> std::string {
        auto r = gpu_preference_from_arg("set_gpu_preference", "preference", parse(args));
        return r ? std::string(word_of(*r)) : r.error();
    };
    // The same words are read far more strictly here than in the settings file. "Dark" gives the
    // default there but an error listing the accepted words here. An object with one key and null
    // counts as the word; two keys or a value other than null are refused, each with its own
    // message.
    const Row appearance_rows[] = {
        {"word", R"({"appearance":"dark"})", "dark"},
        {"one-word object", R"({"appearance":{"dark":null}})", "dark"},
        {"capitalised", R"({"appearance":"Dark"})",
         "invalid args `appearance` for command `set_appearance`: unknown variant `Dark`, "
         "expected one of `light`, `dark`, `system`"},
        {"two keys", R"({"appearance":{"dark":null,"light":null}})",
         "invalid args `appearance` for command `set_appearance`: invalid value: map, expected "
         "map with a single key"},
        {"object holding a value", R"({"appearance":{"dark":1}})",
         "invalid args `appearance` for command `set_appearance`: invalid type: integer `1`, "
         "expected unit"},
        {"missing", R"({"theme":"dark"})",
         "command set_appearance missing required key appearance"},
    };
    for (const auto& row : appearance_rows)
        EXPECT_EQ(appearance(row.arguments), row.result) << row.name;
    // Null is refused as a wrong type and does not count as a missing argument, so the message
    // differs from the one for an absent key in the table above.
    const Row gpu_rows[] = {
        {"word", R"({"preference":"system"})", "system"},
        {"number", R"({"preference":1})",
         "invalid args `preference` for command `set_gpu_preference`: invalid type: integer "
         "`1`, expected string or map"},
        {"null", R"({"preference":null})",
         "invalid args `preference` for command `set_gpu_preference`: invalid type: null, "
         "expected string or map"},
    };
    for (const auto& row : gpu_rows) EXPECT_EQ(gpu(row.arguments), row.result) << row.name;
}

}  // namespace
}  // namespace quillmere::records
