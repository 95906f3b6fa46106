// Parsing and writing a project-file-shaped document of 1 MB and 8 MB, ours beside
// nlohmann::json and simdjson on the same bytes.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "tl-base/json.hpp"

namespace {

// A project file: revisions with their recipes (features with shapes and float vectors) and a
// conversation of messages with prose, escapes and non-ASCII text.
std::string project_document(std::size_t target_bytes) {
    // The fixed seed makes the document the same on each run of one build. The order in which some
    // of the rng calls below are evaluated is left to the compiler, so another build may get
    // different text.
    std::mt19937 rng(1);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto uuid = [&] {
        char buffer[40];
        // A version 4 UUID of 36 characters: the literal 4 is the version, 0x8000 with 14 random
        // bits keeps the fourth group within 8000 to bfff, and 32 bits shifted by 16 plus 16 more
        // fill the last 12 digits.
        std::snprintf(buffer, sizeof buffer, "%08x-%04x-4%03x-%04x-%012llx",
                      static_cast<unsigned>(rng()), static_cast<unsigned>(rng() & 0xFFFF),
                      static_cast<unsigned>(rng() & 0xFFF),
                      static_cast<unsigned>(0x8000 | (rng() & 0x3FFF)),
                      static_cast<unsigned long long>(rng()) << 16 | (rng() & 0xFFFF));
        return std::string(buffer);
    };
    // The words are pasted between JSON quotes as they stand, so they must already be valid string
    // content: the backslashes are doubled for C++ and reach the document as the escapes \" and
    // \n, while the accented letter, dash and degree sign are raw UTF-8.
    static const char* words[] = {"bracket",      "hinge",  "fillet",      "the",
                                  "lid",          "a",      "wall",        "thicker",
                                  "make",         "print",  "caf\xc3\xa9", "\xe2\x80\x94",
                                  "\\\"snap\\\"", "fit\\n", "2\xc2\xb0",   "layer"};
    auto prose = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += words[rng() % std::size(words)];
        }
        return s;
    };
    auto number = [&](double lo, double hi) {
        char buffer[32];
        // Seventeen significant digits are enough to restore a double exactly, and they give the
        // parsers long numbers to convert. The longest result is 24 characters, well within the
        // buffer.
        std::snprintf(buffer, sizeof buffer, "%.17g", uniform(lo, hi));
        return std::string(buffer);
    };
    auto vector = [&](std::size_t n) {
        std::string s = "[";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) s += ',';
            s += number(-100, 100);
        }
        return s + "]";
    };
    static const char* kinds[] = {"box", "cylinder", "sphere", "extrude", "text"};

    std::string out = "{\"id\":\"" + uuid() + "\",\"name\":\"Desk organiser\",\"revisions\":[";
    // The size is checked only between revisions, so the last one is always finished and the
    // document ends up somewhat over the target, never cut off in the middle.
    for (std::size_t r = 0; out.size() < target_bytes; ++r) {
        if (r) out += ',';
        out += "{\"id\":\"" + uuid() + "\",\"created\":" + std::to_string(1718000000 + r * 97) +
               ",\"message\":\"" + prose(8 + rng() % 12) + "\",\"recipe\":{\"version\":3," +
               "\"title\":\"Desk organiser\",\"features\":[";
        // `n` is drawn once, before the loop: 4 to 11 features, each with an outline of 0 to 11
        // points, so empty arrays occur too.
        for (std::size_t f = 0, n = 4 + rng() % 8; f < n; ++f) {
            if (f) out += ',';
            out += "{\"id\":\"f" + std::to_string(f) + "\",\"op\":\"add\",\"shape\":{\"kind\":\"" +
                   kinds[rng() % std::size(kinds)] + "\",\"size\":" + vector(3) +
                   ",\"segments\":" + std::to_string(rng() % 128) + ",\"outline\":[";
            for (std::size_t p = 0, m = rng() % 12; p < m; ++p) {
                if (p) out += ',';
                out += vector(2);
            }
            // Closes the outline and the shape before the feature's own fields; `false` and `null`
            // bring the remaining JSON literals into the document.
            out += "]},\"at\":" + vector(3) + ",\"rotate\":" + vector(3) +
                   ",\"hidden\":false,\"color\":null}";
        }
        out += "]},\"messages\":[";
        for (std::size_t m = 0, n = 1 + rng() % 4; m < n; ++m) {
            if (m) out += ',';
            // The std::string is needed because the next operand is a plain pointer, and two of
            // those cannot be added. Roles alternate, starting with the user.
            out += std::string("{\"role\":\"") + (m % 2 ? "assistant" : "user") + "\",\"text\":\"" +
                   prose(10 + rng() % 60) + "\",\"tokens\":" + std::to_string(rng() % 4000) +
                   ",\"cost\":" + number(0, 0.05) + "}";
        }
        out += "]}";
    }
    return out + "]}";
}

// Builds each size on first use and hands the same bytes to every benchmark. References stay valid
// when another size is added, because std::map does not move its elements. The shift turns 8 into
// 8,388,608 bytes.
const std::string& document(std::int64_t megabytes) {
    static std::map<std::int64_t, std::string> cache;
    auto& doc = cache[megabytes];
    if (doc.empty()) doc = project_document(static_cast<std::size_t>(megabytes) << 20);
    return doc;
}

// The parsed value is destroyed at the end of each iteration, so the time includes freeing the
// tree as well as building it.
void parse_ours(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    for (auto _ : state) {
        auto value = tl::json::parse(doc);
        if (!value) state.SkipWithError(value.error().with_position().c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

// The ordered variant keeps object keys in document order, where the default nlohmann type sorts
// them.
void parse_nlohmann(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    for (auto _ : state) {
        auto value = nlohmann::ordered_json::parse(doc);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void parse_simdjson(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    // simdjson reads in blocks past the end of its input and needs padding there; the padded copy
    // is made once, outside the timed loop.
    const simdjson::padded_string padded(doc);
    // One parser serves all iterations and reuses its buffers. `root` points into them, so it is
    // valid only until the next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) state.SkipWithError("simdjson refused the document");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void write_ours(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    const tl::json::Value value = *tl::json::parse(doc);
    // The rate is based on what the writer produced, not on the source document, since a writer
    // may format numbers in its own way and change the length.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = tl::json::write(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void write_nlohmann(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    const auto value = nlohmann::ordered_json::parse(doc);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void write_simdjson(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    const simdjson::padded_string padded(doc);
    // Owns the memory that `root` refers to, so it must outlive the loop and must not parse
    // anything else meanwhile.
    simdjson::dom::parser parser;
    const simdjson::dom::element root = parser.parse(padded).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = simdjson::to_string(root);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

}  // namespace

// The argument is the document size in megabytes. The first benchmark to ask for a size generates
// it before its timed loop starts, and the others reuse it.
BENCHMARK(parse_ours)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_nlohmann)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_simdjson)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(write_ours)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(write_nlohmann)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(write_simdjson)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
