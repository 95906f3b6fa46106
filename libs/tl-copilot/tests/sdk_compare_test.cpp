// Our client and the Copilot SDK's TypeScript client (tests/copilot-sdk, run under Node) each
// start the pinned Copilot runtime, signed out, in one temporary HOME, make the same calls, and
// must get the same answers field by field. The runtime unpacks its supporting files into
// XDG_CACHE_HOME on its first run; that folder is kept in the build tree between runs.
#include "runtime_preamble.hpp"
#include "test-support/missing.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test-support/scratch.hpp"
#include "tl-copilot/client.hpp"
#include "tl-copilot/install.hpp"
#include "tl-copilot/testing/signed_out.hpp"

namespace tl::copilot {
namespace {

namespace fs = std::filesystem;
namespace json = tl::json;
using namespace std::chrono_literals;

// The calls both clients make, in this order, as drive.mjs makes them. `connect` with a token
// goes last: the runtime refuses it.
struct Call {
    // The key under which drive.mjs files this call's answer, and the first part of every path in
    // the list of differences.
    const char* name;
    const char* method;
    // JSON text, parsed anew for each call and compared with the params the SDK's side reports.
    const char* params;
};
const Call calls[] = {
    {"status", "status.get", "{}"},
    {"ping", "ping", R"({"message":"quillmere"})"},
    {"auth", "auth.getStatus", "{}"},
    {"models", "models.list", "{}"},
    {"catalogue", "models.getBuiltInCatalog", "{}"},
    {"currentAuth", "account.getCurrentAuth", "{}"},
    {"allUsers", "account.getAllUsers", "{}"},
    {"quota", "account.getQuota", "{}"},
    {"logout", "account.logout", "{}"},
    {"resume", "session.resume", R"({"sessionId":"c0ffee00-0000-4000-8000-0000000000ff"})"},
    {"unknown", "quillmere.unknown", "{}"},
    {"connectWithToken", "connect", R"({"token":"quillmere"})"},
};

// Fields that differ from one run to the next: only their kind is compared.
const char* const per_run[] = {"ping.result.timestamp"};

// Makes the text one shell word. Nothing is special inside single quotes except the quote itself,
// so each one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Integers and fractions are both "number", so a difference between them shows up only when the
// values are compared.
std::string kind_name(const json::Value& v) {
    if (v.is_number()) return "number";
    if (v.is_string()) return "string";
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    if (v.is_bool()) return "bool";
    return "null";
}

// Every field where the two answers differ, named by its path; the order of object members
// does not count.
void compare(const std::string& path, const json::Value& sdk, const json::Value& ours,
             std::vector<std::string>& differences) {
    auto differ = [&] {
        differences.push_back(path + ": the SDK got " + json::write(sdk) + ", we got " +
                              json::write(ours));
    };
    // Comes first because the branches below look only at the SDK's value and then read ours as
    // the same kind.
    if (kind_name(sdk) != kind_name(ours)) return differ();
    // Follows the kind check, so a timestamp that is a number on one side and a string on the
    // other is still reported.
    for (const char* field : per_run)
        if (path == field) return;
    if (sdk.is_object()) {
        // Walks the SDK's members, recursing where both sides have the key; the second loop then
        // adds only the keys that we alone got, so no member is reported twice.
        for (const auto& member : sdk.as_object()) {
            const json::Value* mine = ours.find(member.key);
            if (!mine)
                differences.push_back(path + "." + member.key + ": only the SDK got it (" +
                                      json::write(member.value) + ")");
            else
                compare(path + "." + member.key, member.value, *mine, differences);
        }
        for (const auto& member : ours.as_object())
            if (!sdk.find(member.key))
                differences.push_back(path + "." + member.key + ": only we got it (" +
                                      json::write(member.value) + ")");
    } else if (sdk.is_array()) {
        const auto& a = sdk.as_array();
        const auto& b = ours.as_array();
        // A difference in length is one entry, and the shared items are still compared: with 3
        // items against 5, items 0 to 2 are checked and the other two appear only in the count.
        if (a.size() != b.size())
            differences.push_back(path + ": the SDK got " + std::to_string(a.size()) +
                                  " items, we got " + std::to_string(b.size()));
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            compare(path + "[" + std::to_string(i) + "]", a[i], b[i], differences);
    } else if (json::write(sdk) != json::write(ours)) {
        differ();
    }
}

struct SdkComparison : ::testing::Test {
    tl::runtime::Runtime rt;
    fs::path program;
    fs::path home;

    void SetUp() override {
        ::unsetenv("QM_TEST_COPILOT_PROGRAM");
        auto installed = installed_program();
        if (!installed)
            QM_SKIP_MISSING() << "the Copilot command-line program is not installed ("
                         << installed.error() << "); scripts/setup installs it";
        // The shell looks the program up on PATH without running it, and a non-zero status means
        // it was not found.
        if (std::system("command -v node >/dev/null 2>&1") != 0)
            QM_SKIP_MISSING() << "Node.js is not on PATH; the SDK's client runs under it";
        if (!fs::exists(fs::path(QM_SDK_DIR) / "node_modules/@github/copilot-sdk/package.json"))
            QM_SKIP_MISSING() << "the Copilot SDK is not installed in " << QM_SDK_DIR
                         << "; scripts/setup installs it";
        program = *installed;
        home = qm::testing::scratch_folder("copilot-sdk-home");
        // Has to come before either client starts: node, run through popen, inherits this
        // process's environment.
        testing::sign_out_environment(home, QM_CLI_CACHE);
    }

    // What drive.mjs printed, or why there is nothing.
    std::expected<json::Value, std::string> sdk_answers() {
        // popen reads only standard output, so standard error goes to a file. That keeps it out of
        // the JSON and leaves its text for the failure message.
        auto errors = home / "node-stderr.txt";
        std::string command = "node " + shell_quoted(std::string(QM_SDK_DIR) + "/drive.mjs") + " " +
                              shell_quoted(program.string()) + " 2>" +
                              shell_quoted(errors.string());
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return std::unexpected("could not run node");
        std::string out;
        char buffer[65536];
        // Reads to the end before pclose, so that node can write all its output; closing the pipe
        // early could end it in the middle of a write.
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // Waits for node to end. The value is a wait status and not the plain exit code: on Linux
        // an exit code of 1 shows as 256 in the message below.
        int status = ::pclose(pipe);
        std::ifstream in(errors);
        std::string stderr_text((std::istreambuf_iterator<char>(in)), {});
        // Checked before parsing, so a failed run is reported with node's own error text and not
        // as bad JSON.
        if (status != 0)
            return std::unexpected("drive.mjs failed (" + std::to_string(status) +
                                   "): " + stderr_text);
        auto parsed = json::parse(out);
        if (!parsed)
            return std::unexpected("drive.mjs printed no JSON: " + parsed.error().with_position() +
                                   "\n" + out);
        return std::move(*parsed);
    }
};

TEST_F(SdkComparison, BothClientsGetTheSameAnswersSignedOut) {
    // The SDK's side has finished by the time this returns, so the two clients do not make their
    // calls at the same time.
    auto sdk = sdk_answers();
    ASSERT_TRUE(sdk) << sdk.error();
    const json::Value* sdk_calls = sdk->find("calls");
    ASSERT_TRUE(sdk_calls && sdk_calls->is_object()) << json::write(*sdk);

    StartOptions options;
    options.program = program;
    auto started = rt.block_on(Client::start(rt.executor(), options));
    ASSERT_TRUE(started) << started.error();
    auto& client = **started;

    // Both spoke the same protocol to the same runtime.
    const json::Value* negotiated = sdk->find("protocolVersion");
    // Has to be an assertion that ends the test: the next line reads the value as a number.
    ASSERT_TRUE(negotiated && negotiated->is_integer()) << json::write(*sdk);
    EXPECT_EQ(negotiated->as_number(), static_cast<double>(protocol_version));
    const json::Value* status = sdk_calls->find("status");
    ASSERT_TRUE(status && status->find("result"))
        << "the SDK's client got no status: " << json::write(*sdk_calls);
    // json::write puts quotes around a string, so the plain version text gets them too before the
    // comparison.
    EXPECT_EQ(json::write(*status->find("result")->find("version")),
              "\"" + client.version() + "\"");

    // Collects the call names in table order for the check after the loop.
    std::vector<std::string> names;
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        names.push_back(call.name);
        auto params = json::parse(call.params);
        ASSERT_TRUE(params);
        const json::Value* theirs = sdk_calls->find(call.name);
        ASSERT_NE(theirs, nullptr) << "drive.mjs made no " << call.name << " call";
        // The same request went out on both sides.
        ASSERT_TRUE(theirs->find("method") && theirs->find("params"));
        EXPECT_EQ(theirs->find("method")->as_string(), call.method);
        // Both sides go through the same writer, so spacing in the table's text makes no
        // difference.
        EXPECT_EQ(json::write(*theirs->find("params")), json::write(*params));

        auto answer = rt.block_on(client.request_within(call.method, *params, 120s));
        // Built in the shape drive.mjs reports, with `method`, `params` and then `result` or
        // `error`, so that compare() can walk both together and paths such as
        // "ping.result.timestamp" match those in per_run.
        json::Value ours = json::Value::object();
        ours.add("method", call.method);
        ours.add("params", *params);
        if (answer) {
            ours.add("result", std::move(*answer));
        } else {
            json::Value& error = ours.add("error", json::Value::object());
            // An error the runtime answered with is compared by code and message. Any other
            // failure goes under `failed`, a separate key, so it cannot pass for an answered
            // error.
            if (answer.error().kind == RpcError::Kind::Answer) {
                error.add("code", answer.error().code);
                error.add("message", answer.error().message);
            } else {
                error.add("failed", answer.error().message);
            }
        }
        std::vector<std::string> differences;
        compare(call.name, *theirs, ours, differences);
        std::string listed;
        for (const auto& d : differences) listed += "\n  " + d;
        // Does not end the test, so one run lists the differences of every call that it reaches.
        EXPECT_TRUE(differences.empty())
            << "the answers to " << call.method << " differ:" << listed;
    }
    // No call of the SDK's side went uncompared.
    std::vector<std::string> sdk_names;
    // The vectors are compared in order, so an extra call in drive.mjs fails here, and so does the
    // same set of calls in another order. A call added to the table needs its counterpart at the
    // same place there.
    for (const auto& member : sdk_calls->as_object()) sdk_names.push_back(member.key);
    EXPECT_EQ(sdk_names, names);
    rt.block_on(client.stop(5s));
}

}  // namespace
}  // namespace tl::copilot
