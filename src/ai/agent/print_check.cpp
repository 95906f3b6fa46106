/*
 * Reduces a print analysis of a built model to a small JSON object, or to one holding a single
 * sentence when no analysis came about. The asynchronous entry refuses large models first, then
 * copies what the job needs and moves to the blocking pool. There the analysis polls one callback
 * for both cancellation and the time limit, and its result passes through the summary step. Apart
 * from that token and the clock, the steps share no state.
 */
#include "print_check.hpp"

#include <cmath>

#include <fmt/format.h>

#include "imports/selection.hpp"
#include "projects/store.hpp"  // both record tables, in the order they can share a unit
#include "records/arguments.hpp"
#include "recipe/queries.hpp"

namespace quillmere::agent {

namespace {

tl::json::Value skipped(std::string sentence) {
    auto value = tl::json::Value::object();
    value.add("skipped", std::move(sentence));
    return value;
}

// Rounds to whole minutes before splitting off the hours, so the minutes part stays below 60: 3570
// s is 59.5 min, rounds to 60 and reads "about 1 h 0 min". Anything under half a minute still
// reads "about 1 min".
std::string print_time_text(double seconds) {
    double rounded = std::round(seconds / 60.0);
    std::uint64_t minutes = rounded >= 1 ? static_cast<std::uint64_t>(rounded) : 1;
    if (minutes < 60) return fmt::format("about {} min", minutes);
    return fmt::format("about {} h {} min", minutes / 60, minutes % 60);
}

}  // namespace

tl::json::Value print_check_summary(const tl::model::ModelDoc& model,
                                    const tl::analysis::PrintAnalysis& analysis) {
    const auto& s = analysis.total;
    auto out = tl::json::Value::object();

    auto warnings = tl::json::Value::array();
    // Color change sentences are left out here; the counts, layers and purge figures are added
    // further down.
    for (const auto& line : analysis.warnings)
        if (!line.starts_with("The model changes color")) warnings.push(line);
    out.add("warnings", std::move(warnings));

    auto bodies = tl::json::Value::object();
    // The shorter list sets the bound, so neither index can run past its end.
    const std::size_t objects = std::min(model.objects.size(), analysis.objects.size());
    for (std::size_t i = 0; i < objects; ++i) {
        const std::string& name = model.objects[i].name;
        std::string key = name;
        // Object names may repeat but keys must not: three objects "Box" become "Box", "Box (2)"
        // and "Box (3)". The search covers the keys added so far, so an earlier object really
        // named "Box (2)" pushes the number on.
        for (std::uint64_t n = 2; bodies.find(key); ++n) key = fmt::format("{} ({})", name, n);
        bodies.add(std::move(key), analysis.objects[i].bodies);
    }
    out.add("bodiesPerObject", std::move(bodies));

    auto grams = tl::json::Value::object();
    for (const auto& use : s.filaments) {
        const double value = records::round_to(use.grams, 10.0);
        bool replaced = false;
        for (auto& member : grams.as_object())
            if (member.key == use.filament) {
                member.value = value;
                replaced = true;
            }
        if (!replaced) grams.add(use.filament, value);
    }
    out.add("filamentGrams", std::move(grams));
    out.add("printTime", print_time_text(s.printTime));

    // From here a key appears only when there is something to tell, so an absent key means nothing
    // notable or nothing measured.
    if (s.overhangArea >= 1.0) out.add("overhangMm2", records::round_to(s.overhangArea, 1.0));
    if (s.minThickness) out.add("thinnestWallMm", records::round_to(*s.minThickness, 100.0));
    if (s.thinWallArea > 0) out.add("thinWallMm2", records::round_to(s.thinWallArea, 10.0));
    if (s.floatingBodies > 0) out.add("floatingParts", s.floatingBodies);
    if (s.colorChanges > 0) {
        out.add("colorChanges", s.colorChanges);
        out.add("colorChangeLayers", s.colorChangeLayers);
        out.add("purgeGrams", records::round_to(s.purgeGrams, 10.0));
    }
    return out;
}

tl::json::Value print_check_task(const tl::model::ModelDoc& model,
                                 std::span<const std::string> names, projects::CancelToken cancel,
                                 const CheckClock& now) {
    const auto start = now();
    auto over_time = [&] { return now() - start > CHECK_TIME_LIMIT; };
    const auto settings = tl::analysis::PrintSettings::defaults();
    auto analysis = tl::analysis::analyze(
        model, settings, [&] { return cancel.is_cancelled() || over_time(); }, names);
    if (analysis) return print_check_summary(model, *analysis);
    // The error alone does not tell a timeout from other stops, so the clock is asked again. An
    // analysis that finished is returned above even if the limit has passed meanwhile.
    if (over_time()) return skipped("The check took too long for this model.");
    return skipped(std::move(analysis.error()));
}

boost::asio::awaitable<tl::json::Value> run_print_check(tl::runtime::Runtime& runtime,
                                                        const tl::model::ModelDoc& model,
                                                        const recipe::Recipe& recipe,
                                                        projects::CancelToken cancel) {
    const std::uint64_t triangles = model.triangle_count();
    if (triangles > CHECK_TRIANGLE_LIMIT) {
        co_return skipped(fmt::format("The model has {} triangles; the quick check covers up to {}.",
                                      imports::format_import_count(triangles),
                                      imports::format_import_count(CHECK_TRIANGLE_LIMIT)));
    }
    // The job owns its model copy, names and token, so it does not depend on the caller's
    // references while it runs on another thread.
    auto job = runtime.spawn_blocking(
        [copy = model, names = recipe::part_names(recipe, model.features), token = cancel.another()] {
            return print_check_task(copy, names, token);
        });
    auto result = co_await job.result();
    if (!result) co_return skipped(fmt::format("The check stopped unexpectedly ({}).", result.error().text));
    co_return std::move(*result);
}

}  // namespace quillmere::agent
