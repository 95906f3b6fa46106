// Every inline command of the table called once through the dispatcher, with arguments made
// from its row for one design: the test that they answer while the store is busy and the
// benchmark of how long they take share it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "tl-base/json.hpp"
#include "tl-model/mesh.hpp"
#include "tl-model/model.hpp"

namespace quillmere::app::testing {

// A flat grid of `side` by `side` vertices, two triangles per cell; `big_model_side` makes a
// model document of about 26 MB, near the largest a revision's model file may be.
inline constexpr std::uint32_t big_model_side = 806;

inline tl::model::ModelDoc grid_model(std::uint32_t side) {
    tl::model::Mesh mesh;
    mesh.vertices.reserve(std::size_t{side} * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            mesh.vertices.push_back({static_cast<float>(x) * 0.1f, static_cast<float>(y) * 0.1f,
                                     static_cast<float>((x ^ y) & 7) * 0.01f});
    for (std::uint32_t y = 0; y + 1 < side; ++y)
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            mesh.triangles.push_back({a, b, d});
            mesh.triangles.push_back({a, d, c});
        }
    return tl::model::ModelDoc::from_mesh(std::move(mesh));
}

// The row's required arguments for the design `id` at `revision`. `cancel_edit` is sent for
// a design nobody edits, so that the sweep never cancels the edit it runs beside.
inline constexpr std::string_view untouched_id = "00000000-0000-4000-8000-000000000000";

inline tl::json::Value quick_arguments(const Command& command, const std::string& id,
                                       const std::string& revision) {
    std::string text = "{";
    for (const ExpectedArg& arg : command.args) {
        if (arg.optional) continue;
        if (text.size() > 1) text += ",";
        text += tl::json::write(tl::json::Value(std::string(arg.key))) + ":";
        switch (arg.kind) {
            case ArgKind::text:
                text += tl::json::write(tl::json::Value(
                    arg.key == "id" && command.name == "cancel_edit" ? std::string(untouched_id)
                    : arg.key == "id"                                ? id
                                                        : arg.key == "revision" ? revision
                                                                                : std::string("x")));
                break;
            case ArgKind::u64: text += "1"; break;
            case ArgKind::i32: text += "0"; break;
            case ArgKind::number: text += "1"; break;
            case ArgKind::flag: text += "false"; break;
            case ArgKind::texts:
            case ArgKind::array: text += "[]"; break;
            case ArgKind::object:
            case ArgKind::value:
            case ArgKind::body: text += "{}"; break;
        }
    }
    return tl::json::parse(text + "}").value();
}

struct SweepResult {
    int faults = 0;               // answers that are internal faults, or no answer at all
    std::vector<double> call_ms;  // each call's time, in the table's order
    std::vector<bool> refused;    // whether each call answered a failure sentence
};

// Calls each inline command once, as the window's thread would.
inline SweepResult sweep_inline(const AppHandle& app, const std::string& id,
                                const std::string& revision) {
    SweepResult result;
    for (const Command& command : command_table()) {
        if (command.runs != Runs::inline_) continue;
        Call call{std::string(command.name), quick_arguments(command, id, revision)};
        std::optional<Answer> answered;
        const auto start = std::chrono::steady_clock::now();
        dispatch(app, std::move(call), [&](Answer a) { answered = std::move(a); });
        result.call_ms.push_back(std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
        const auto* failed = answered ? std::get_if<FailureAnswer>(&*answered) : nullptr;
        result.refused.push_back(failed != nullptr);
        if (!answered || (failed && failed->sentence.starts_with(internal_fault(""))))
            ++result.faults;
    }
    return result;
}

}  // namespace quillmere::app::testing
