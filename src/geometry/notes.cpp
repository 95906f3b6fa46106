// No-effect notes with the feature labels they name, and the report's summary.
#include "geometry/notes.hpp"

#include <array>

#include <fmt/format.h>
#include <glib.h>

#include "recipe/queries.hpp"
#include "tl-base/text.hpp"

namespace quillmere::geometry {
namespace {

// Compared with the whole stem, not word by word: "part" is generic, but "newPart" gives "new
// part", which is kept. Entries must be lower case, as the stem is by then.
constexpr std::array<std::string_view, 10> generic_words{
    "obj", "new", "part", "item", "copy", "step", "shape", "object", "feature", "imported"};

// The parts of one note: the label for a feature without a telling name, then what went wrong and
// what to do about it.
struct NoEffectWords {
    std::string_view fallback, problem, hint;
};

// Other operations have no sentence, so their features get no note even when the report flags
// them.
std::optional<NoEffectWords> words_for(recipe::Op op) {
    switch (op) {
        case recipe::Op::Cut:
            return NoEffectWords{"Hole", "doesn't cut anything",
                                 "move it into the part it should cut"};
        case recipe::Op::Intersect:
            return NoEffectWords{"Intersect", "doesn't trim anything",
                                 "make it overlap only what to keep"};
        case recipe::Op::Paint:
            return NoEffectWords{"Paint", "doesn't change any color",
                                 "move it onto the part it should color"};
        default:
            return std::nullopt;
    }
}

bool is_upper_for_split(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && g_unichar_isupper(static_cast<gunichar>(c)));
}
bool is_lower_or_digit(char32_t c) {
    return (c >= '0' && c <= '9') || g_unichar_islower(static_cast<gunichar>(c));
}

// The length is passed because a view need not end in a null character. GLib returns a new string
// that has to be freed here.
std::string lower(std::string_view text) {
    gchar* down = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out(down);
    g_free(down);
    return out;
}

// The id's stem as words: "_" a blank, a blank before a capital after a small letter or digit,
// white space runs as single blanks, lower case.
std::string stem_words(std::string_view stem) {
    std::string spaced;
    char32_t previous = 0;
    for (char32_t c : tl::text::scalars(tl::text::from_utf8_lossy(stem))) {
        if (c == '_') {
            spaced += ' ';
        } else {
            // Only a change from small letter or digit to capital splits: "bigHole" becomes "big
            // Hole", while "ABC" stays one word. After "_" no second blank is added, since "_" is
            // neither.
            if (previous && is_upper_for_split(c) && is_lower_or_digit(previous)) spaced += ' ';
            tl::text::append_utf8(spaced, c);
        }
        previous = c;
    }
    // Empty words are skipped, so leading, trailing and repeated blanks vanish: "__top__left" ends
    // as "top left".
    std::string joined;
    std::string word;
    for (char32_t c : tl::text::scalars(spaced)) {
        if (tl::text::is_white_space(c)) {
            if (!word.empty()) joined += (joined.empty() ? "" : " ") + word;
            word.clear();
        } else {
            tl::text::append_utf8(word, c);
        }
    }
    if (!word.empty()) joined += (joined.empty() ? "" : " ") + word;
    return lower(joined);
}

}  // namespace

// A name that is blank after trimming counts as no name. The trimmed view points into the local
// `name`, so the result has to be a copy.
std::string feature_label(const recipe::Feature& feature, std::string_view fallback) {
    if (feature.name) {
        const std::string name = tl::text::from_utf8_lossy(*feature.name);
        const std::string_view trimmed = tl::text::trim(name);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    const std::string_view id = feature.id;
    // Cuts the id before its trailing digits: "part7" gives the stem "part" and the number "7".
    // Digits further in stay with the words.
    std::size_t digits = id.size();
    while (digits > 0 && id[digits - 1] >= '0' && id[digits - 1] <= '9') --digits;
    const std::string_view number = id.substr(digits);
    const std::string words = stem_words(id.substr(0, digits));

    std::size_t letters = 0;
    for (char32_t c : tl::text::scalars(words))
        if (g_unichar_isalpha(static_cast<gunichar>(c))) ++letters;
    // Fewer than three letters say too little, so "ab12" with the fallback "Hole" becomes "Hole
    // 12". An id made only of digits has no letters and lands here as well.
    bool generic = letters < 3;
    for (std::string_view word : generic_words) generic = generic || words == word;
    std::string base;
    if (generic) {
        base = std::string(fallback);
    } else {
        const std::u32string scalars = tl::text::scalars(words);
        // `scalars` cannot be empty here, since a stem that is not generic has at least three
        // letters.
        tl::text::append_utf8(base, g_unichar_toupper(static_cast<gunichar>(scalars[0])));
        for (std::size_t i = 1; i < scalars.size(); ++i) tl::text::append_utf8(base, scalars[i]);
    }
    if (number.empty()) return base;
    // The number stays text, so its length cannot overflow anything. Leading zeros go: "hole007"
    // gives "Hole 7", and a number of zeros alone gives "0".
    const std::size_t first = number.find_first_not_of('0');
    return base + " " + std::string(first == std::string_view::npos ? "0" : number.substr(first));
}

// An entry without a text id, an id the recipe doesn't have and an operation without words all
// give none. An unnamed cut "part7" reads: “Hole 7” doesn't cut anything — move it into the part
// it should cut.
std::optional<std::string> no_effect_diagnostics(const recipe::Recipe& recipe,
                                                 const tl::json::Value& entry) {
    const tl::json::Value* id = entry.find("id");
    if (!id || !id->is_string()) return std::nullopt;
    const recipe::Feature* feature = recipe::find_feature(recipe, id->as_string());
    if (!feature) return std::nullopt;
    const auto words = words_for(feature->op);
    if (!words) return std::nullopt;
    return fmt::format("\u201c{}\u201d {} \u2014 {}.", feature_label(*feature, words->fallback),
                       words->problem, words->hint);
}

std::vector<std::string> collect_no_effect_notes(std::span<const tl::json::Value> entries,
                                                 const recipe::Recipe& recipe) {
    std::vector<std::string> notes;
    for (const tl::json::Value& entry : entries) {
        const tl::json::Value* flag = entry.find("noEffect");
        // A missing flag or one that is not a boolean counts as false.
        if (!flag || !flag->is_bool() || !flag->as_bool()) continue;
        // A flagged entry may still have no sentence, so there can be fewer notes than flagged
        // entries.
        if (auto note = no_effect_diagnostics(recipe, entry)) notes.push_back(std::move(*note));
    }
    return notes;
}

// Absent values are written as null so that their keys stay present; `colors` is the exception and
// is left out when empty. The report is only read, and its entries are copied into the result.
tl::json::Value report_summary(const tl::kernel::Report& report) {
    using tl::json::Value;
    Value out = Value::object();
    if (report.size) {
        Value size = Value::array();
        for (double v : *report.size) size.push(v);
        out.add("size", std::move(size));
    } else {
        out.add("size", Value());
    }
    out.add("bounds", report.bounds ? *report.bounds : Value());
    out.add("volumeMm3", report.volume ? Value(*report.volume) : Value());
    // The braces permit only a conversion that cannot lose digits, so the count reaches the JSON
    // value whole.
    out.add("bodies", report.bodies ? Value(std::uint64_t{*report.bodies}) : Value());
    out.add("triangles", report.triangles ? Value(std::uint64_t{*report.triangles}) : Value());
    Value warnings = Value::array();
    for (const std::string& warning : report.warnings) warnings.push(warning);
    out.add("warnings", std::move(warnings));
    Value features = Value::array();
    for (const Value& feature : report.features) features.push(feature);
    out.add("features", std::move(features));
    if (!report.colors.empty()) {
        Value colors = Value::array();
        for (const tl::kernel::ColorUse& use : report.colors) {
            Value color = Value::object();
            color.add("filament", use.filament);
            color.add("volume", use.volume);
            colors.push(std::move(color));
        }
        out.add("colors", std::move(colors));
    }
    return out;
}

}  // namespace quillmere::geometry
