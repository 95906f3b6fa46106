/*
 * Runs the search for local model servers against fake servers and compares the JSON text it
 * yields. A test scripts what the fakes answer to GET /v1/models, hands over candidates whose base
 * URLs point at them, and reads back one string. The fixture also puts a folder of its own first
 * in PATH, so a shell script written there runs as the `foundry` program. The last test needs
 * neither: it feeds program output straight to the function that picks an address from it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ai/local_detection.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using records::LocalServer;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

// Four fake servers in the candidates' places, and a folder in front of PATH where a test may
// put a `foundry` of its own.
struct Detection : ::testing::Test {
    FakeServer ollama, lm_studio, foundry_local, llama, elsewhere;
    tl::runtime::Runtime rt;
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's script.
    fs::path bin = fs::temp_directory_path() / ("qm-foundry-" + std::to_string(::getpid()));
    // getenv answers null for an unset variable, and a std::string must not be built from null.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    Detection() {
        fs::create_directories(bin);
        ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    }
    ~Detection() override {
        ::setenv("PATH", old_path.c_str(), 1);
        // This body runs before the members are destroyed, so open transfers get up to five
        // seconds to end while the servers and the runtime still exist.
        tl::http::wait_for_no_transfers(5s);
        std::error_code ignored;
        fs::remove_all(bin, ignored);
    }
    void foundry(const std::string& body) {
        fs::path program = bin / "foundry";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // anything can run the file. Opening it also empties the file, so each call replaces the
        // previous script.
        std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
        ::chmod(program.c_str(), 0755);
    }
    std::vector<LocalCandidate> candidates() const {
        return {{LocalServer::Ollama, "Ollama", ollama.origin() + "/v1"},
                {LocalServer::LmStudio, "LM Studio", lm_studio.origin() + "/v1"},
                {LocalServer::FoundryLocal, "Foundry Local", foundry_local.origin() + "/v1"},
                {LocalServer::LlamaCpp, "llama.cpp server", llama.origin() + "/v1"}};
    }
    // Going through the JSON writer lets one string comparison cover order, labels, addresses and
    // models together.
    std::string detect(std::vector<LocalCandidate> list, DetectionLimits limits = {}) {
        return write_detected_servers(rt.block_on(detect_local_servers(std::move(list), limits)));
    }
};

TEST_F(Detection, RowsComeInTableOrderWhateverOrderTheyAnswerIn) {
    // The delays turn the order of answers around: LM Studio and llama.cpp at once, Foundry Local
    // after 150 ms, Ollama after 300 ms. The expected text still starts with Ollama.
    ollama.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"llama3"},{"id":"qwen"}]})").with_delay(300ms)});
    // An empty list is a valid answer, so this server keeps its row with no models.
    lm_studio.script("GET /v1/models", {Reply::json(200, R"({"data":[]})")});
    foundry_local.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"phi"}]})").with_delay(150ms)});
    llama.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"gguf"}]})")});
    EXPECT_EQ(detect(candidates()),
              R"([{"server":"ollama","label":"Ollama","baseUrl":")" + ollama.origin() + R"(/v1","models":["llama3","qwen"]},)"
              R"({"server":"lm-studio","label":"LM Studio","baseUrl":")" + lm_studio.origin() + R"(/v1","models":[]},)"
              R"({"server":"foundry-local","label":"Foundry Local","baseUrl":")" + foundry_local.origin() + R"(/v1","models":["phi"]},)"
              R"({"server":"llama-cpp","label":"llama.cpp server","baseUrl":")" + llama.origin() + R"(/v1","models":["gguf"]}])");
}

TEST_F(Detection, ServersThatFailOrAnswerLateAreLeftOut) {
    // The reply is due after 1500 ms and the probe limit below is 300 ms, so a perfectly good list
    // comes too late.
    ollama.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"late"}]})").with_delay(1500ms)});
    lm_studio.script("GET /v1/models", {Reply(500, "")});
    // The status is 200 here; the entry without an id is what drops the server.
    foundry_local.script("GET /v1/models", {Reply::json(200, R"({"data":[{"name":"no id"}]})")});
    llama.stop();
    DetectionLimits quick;
    quick.probe = 300ms;
    quick.foundry = 300ms;
    EXPECT_EQ(detect(candidates(), quick), "[]");
    // An address off this computer is never asked.
    EXPECT_EQ(detect({{LocalServer::Ollama, "Ollama", "http://192.0.2.1:11434/v1"}}, quick), "[]");
}

TEST_F(Detection, FoundryLocalTakesTheAddressItsProgramReportsOnThisComputer) {
    // With these three stopped, the Foundry Local row is the one that can appear, so a match
    // further down cannot come from another server.
    for (auto* s : {&ollama, &lm_studio, &llama}) s->stop();
    foundry_local.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"default-port"}]})")});
    // This server is in no candidate's place. The search can reach it only through the address the
    // script prints.
    elsewhere.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"phi-4"}]})")});
    struct Row {
        const char* name;
        std::string script;
        std::string base;  // the Foundry Local row's address
    };
    // A printed address replaces the default when it is on this computer, even among colour codes,
    // on standard error or with exit code 3. The other rows keep the default: a foreign host, no
    // address, or a `sleep 30` that outlasts the 500 ms limit.
    const std::vector<Row> rows = {
        {"another port", "echo '\033[32mService is Started on " + elsewhere.origin() + "/, PID 7\033[0m'",
         elsewhere.origin() + "/v1"},
        {"on standard error with an error code", "echo 'Model management service is running on " + elsewhere.origin() +
                                                     "/openai/status' >&2; exit 3",
         elsewhere.origin() + "/v1"},
        {"off this computer", "echo 'Service is running on http://192.0.2.7:5273/openai/status'",
         foundry_local.origin() + "/v1"},
        {"nothing usable", "echo 'Service is not running.'; exit 1", foundry_local.origin() + "/v1"},
        {"too slow", "sleep 30; echo " + elsewhere.origin(), foundry_local.origin() + "/v1"},
    };
    DetectionLimits limits;
    limits.foundry = 500ms;
    limits.probe = 500ms;
    for (const auto& row : rows) {
        foundry(row.script);
        std::string answer = detect(candidates(), limits);
        EXPECT_NE(answer.find(R"("baseUrl":")" + row.base + "\""), std::string::npos) << row.name << ": " << answer;
    }
    // Without the script the candidate's own address is used, recognised by the model id that only
    // that fake returns.
    fs::remove(bin / "foundry");
    EXPECT_NE(detect(candidates(), limits).find("default-port"), std::string::npos);
}

TEST(FoundryEndpoint, IsUsedOnlyOnALoopbackHost) {
    EXPECT_EQ(loopback_foundry_endpoint("running on http://127.0.0.1:5280/openai/status"), "http://127.0.0.1:5280/v1");
    EXPECT_EQ(loopback_foundry_endpoint("at http://localhost:61234 ok"), "http://localhost:61234/v1");
    EXPECT_EQ(loopback_foundry_endpoint("at http://[::1]:5273/"), "http://[::1]:5273/v1");
    EXPECT_EQ(loopback_foundry_endpoint("at http://10.0.0.5:5273/"), std::nullopt);
    // The host begins with "localhost" but is another name, so comparing only the start would let
    // it through.
    EXPECT_EQ(loopback_foundry_endpoint("at http://localhost.evil.test:5273/"), std::nullopt);
    EXPECT_EQ(loopback_foundry_endpoint("not running"), std::nullopt);
}

}  // namespace
}  // namespace quillmere::ai
