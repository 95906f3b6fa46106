// Reading and writing an 8,000,000-byte project.json, beside the JSON core alone (parse, write
// of the parsed value) and nlohmann::json and simdjson on the same bytes.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <string>

#include "records/project_files.hpp"
#include "tl-base/json.hpp"

namespace {

using namespace quillmere::records;

constexpr std::size_t target_bytes = 8'000'000;

// A long-lived design: a long conversation (prose with non-ASCII text, escapes and line
// breaks; failures and costs on some replies) and the revisions it made, cut to the target
// size by dropping the last lines.
Project long_project() {
    // The fixed seed makes repeated runs of the same program work on the same project, so their
    // times can be compared.
    std::mt19937 rng(7);
    auto uuid = [&] {
        char buffer[40];
        // The result has 36 characters and a terminator, which fits the buffer of 40. The fixed 4
        // and the 0x8000 bit pattern give it the form of a random (version 4) UUID. The last group
        // joins 32 and 16 random bits into 48, exactly 12 hex digits; the cast comes before the
        // shift so that the upper bits are not lost.
        std::snprintf(buffer, sizeof buffer, "%08x-%04x-4%03x-%04x-%012llx",
                      static_cast<unsigned>(rng()), static_cast<unsigned>(rng() & 0xFFFF),
                      static_cast<unsigned>(rng() & 0xFFF),
                      static_cast<unsigned>(0x8000 | (rng() & 0x3FFF)),
                      static_cast<unsigned long long>(rng()) << 16 | (rng() & 0xFFFF));
        return std::string(buffer);
    };
    // The quote, backslash and line break force the writer to escape and the reader to undo it,
    // and the multi-byte UTF-8 words keep the text from being plain ASCII.
    static const char* words[] = {"bracket",     "hinge",        "fillet",   "the",   "lid",
                                  "a",           "wall",         "thicker",  "make",  "2 mm",
                                  "caf\xc3\xa9", "\xe2\x80\x94", "\"snap\"", "fit\n", "2\xc2\xb0",
                                  "layer",       "\xe2\x9a\xa0", "\\"};
    auto prose = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += words[rng() % std::size(words)];
        }
        return s;
    };
    Project p;
    p.id = uuid();
    p.sessionId = uuid();
    p.name = "Desk organiser \xe2\x80\x94 v2";
    std::size_t size = 0;
    // Each turn adds a user line, a reply, a revision id and its history entry, so there are two
    // messages for every revision. The running size is only an estimate: the constants stand for
    // ids, keys and punctuation, and the extra bytes of escapes are not counted. The loop after
    // this one measures the real output.
    for (std::uint64_t turn = 0; size < target_bytes; ++turn) {
        Line user{"user", prose(8 + rng() % 40), {}, {}, {}};
        if (rng() % 5 == 0) user.attachments = {"part " + std::to_string(turn) + ".stl"};
        Line reply{"assistant", prose(40 + rng() % 400), {}, {}, {}};
        if (rng() % 9 == 0) reply.failure = Failure{FailureReason::RateLimit, "429 Too Many Requests", 30, {}};
        if (rng() % 3 == 0) reply.cost = TurnCost{static_cast<std::int64_t>(rng() % 90000), -5000};
        size += user.text.size() + reply.text.size() + 120;
        p.messages.push_back(std::move(user));
        p.messages.push_back(std::move(reply));
        p.revisions.push_back(uuid());
        p.history.push_back(RevisionInfo{
            prose(3 + rng() % 6), static_cast<RevisionSource>(rng() % 5), 1718000000 + turn * 97});
        size += 2 * 40 + p.history.back().label.size();
    }
    p.cursor = p.revisions.size();
    p.epoch = p.revisions.size() * 2;
    // One whole turn is dropped per round, which keeps messages, revisions and history in step,
    // and the cursor follows so that it does not exceed the number of revisions left. The project
    // is written out in full for each check, which is slow but happens only once, during setup.
    while (write_project_json(p).size() > target_bytes) {
        p.messages.pop_back();
        p.messages.pop_back();
        p.revisions.pop_back();
        p.history.pop_back();
        p.cursor = p.revisions.size();
    }
    return p;
}

const std::string& project_text() {
    static const std::string text = write_project_json(long_project());
    return text;
}

// Call this after the timing loop, when the iteration count is final.
void bytes_per_iteration(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void read_project(benchmark::State& state) {
    // Taking the text before the loop keeps the building of the project out of the measured time.
    const std::string& text = project_text();
    std::size_t lines = 0;
    std::size_t revisions = 0;
    for (auto _ : state) {
        auto project = read_project_json(text);
        if (!project) {
            state.SkipWithError(project.error().c_str());
            // SkipWithError does not leave a range-based loop by itself, and the lines below need
            // a project that was read.
            break;
        }
        lines = project->messages.size();
        revisions = project->revisions.size();
        benchmark::DoNotOptimize(project);
    }
    bytes_per_iteration(state, text.size());
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["revisions"] = static_cast<double>(revisions);
}

void write_project(benchmark::State& state) {
    const Project project = *read_project_json(project_text());
    std::string text;
    for (auto _ : state) {
        // Clearing normally keeps the string's capacity, so passes after the first measure writing
        // rather than the growth of the buffer.
        text.clear();
        write_project_json(text, project);
        benchmark::DoNotOptimize(text);
    }
    bytes_per_iteration(state, text.size());
}

// This builds only the generic JSON value; what read_project takes beyond it is the price of
// turning the text into a Project.
void parse_core(benchmark::State& state) {
    const std::string& text = project_text();
    for (auto _ : state) {
        auto value = tl::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    bytes_per_iteration(state, text.size());
}

void write_core(benchmark::State& state) {
    const tl::json::Value value = *tl::json::parse(project_text());
    std::string text;
    for (auto _ : state) {
        text.clear();
        tl::json::write(text, value);
        benchmark::DoNotOptimize(text);
    }
    bytes_per_iteration(state, text.size());
}

// The ordered variant keeps object keys in the order of the text, where the default nlohmann::json
// sorts them.
void parse_nlohmann(benchmark::State& state) {
    const std::string& text = project_text();
    for (auto _ : state) {
        auto value = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    bytes_per_iteration(state, text.size());
}

void write_nlohmann(benchmark::State& state) {
    const auto value = nlohmann::ordered_json::parse(project_text());
    // The string lives only inside the loop, so its size is saved for the report. A new string is
    // made on each pass, so its allocation is part of the time, unlike in write_core.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    bytes_per_iteration(state, bytes);
}

void parse_simdjson(benchmark::State& state) {
    // simdjson reads in blocks past the end of the input, so the text is copied once into a padded
    // buffer. The parser is kept across passes to reuse its memory, and the root element is valid
    // only until its next parse.
    const simdjson::padded_string padded(project_text());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) state.SkipWithError("simdjson refused the document");
        benchmark::DoNotOptimize(root);
    }
    bytes_per_iteration(state, padded.size());
}

}  // namespace

BENCHMARK(read_project)->Unit(benchmark::kMillisecond);
BENCHMARK(write_project)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_core)->Unit(benchmark::kMillisecond);
BENCHMARK(write_core)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(write_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_simdjson)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
