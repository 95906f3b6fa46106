// The warning sentences and their number and area texts.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "tl-analysis/warnings.hpp"
#include "tl-base/number.hpp"

namespace tl::analysis {

namespace {

// Six ASCII characters are compared directly, so the result doesn't depend on the locale, and the
// bytes of multi-byte UTF-8 characters count as not blank.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Narrows the view from both ends and copies only what is left; text of blanks alone gives an
// empty string.
std::string trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Rounds to whole minutes first and falls back to seconds when that gives 0: 29 s stays "29 s",
// 3700 s is 61.67 minutes and so "1 h 2 min", 7200 s is "2 h".
std::string duration_text(double seconds) {
    double minutes = num::round_half_away(seconds / 60);
    // Written as a negated comparison so that NaN, like a negative number, takes the seconds
    // branch and never reaches the integer cast.
    if (!(minutes > 0)) minutes = 0;
    if (minutes == 0) {
        // The floor of 1 keeps a very short time from reading "0 s".
        return fmt::format("{} s", format_decimal(std::max(num::round_half_away(seconds), 1.0), 0));
    }
    const auto m = num::saturating_cast<std::uint64_t>(minutes);
    if (m < 60) return fmt::format("{} min", m);
    if (m % 60 != 0) return fmt::format("{} h {} min", m / 60, m % 60);
    return fmt::format("{} h", m / 60);
}

}  // namespace

// Prints with a fixed number of decimals, then drops the zeros that say nothing: with two places
// 2.5 becomes "2.50" and then "2.5", and 3 becomes "3.00" and then "3".
std::string format_decimal(double x, unsigned places) {
    // glibc prints the exact binary value rounded to nearest, ties to even.
    char buffer[400];
    // The cap of 40 places makes the buffer large enough for any double: a sign, up to 309 digits,
    // the point and 40 decimals are 351 characters.
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(std::min(places, 40u)), x);
    // snprintf returns a negative number on failure, which gives empty text here, and otherwise
    // the full length, which is limited to what the buffer holds.
    std::string text(buffer, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
    // Only text with a point may lose zeros; otherwise "100" would shrink to "1".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// Takes mm² and changes unit at 100: 250 gives "2.5 cm²", 42 gives "42 mm²", and anything under 1
// is shown as "1 mm²".
std::string area_text(double x) {
    if (x >= 100) return format_decimal(x / 100, 1) + " cm²";
    return format_decimal(std::max(x, 1.0), 0) + " mm²";
}

// Makes a readable label from the last segment of the feature's id: "body/left-arm_2" gives "left
// arm 2". An index past the list, or an id that ends in a slash, gives nullopt.
std::optional<std::string> feature_label(const model::ModelDoc& document, std::uint16_t feature) {
    if (feature >= document.features.size()) return std::nullopt;
    const std::string& id = document.features[feature];
    const auto slash = id.rfind('/');
    std::string tail = slash == std::string::npos ? id : id.substr(slash + 1);
    std::replace(tail.begin(), tail.end(), '-', ' ');
    std::replace(tail.begin(), tail.end(), '_', ' ');
    // Trimming comes after the replacement, so dashes and underscores at the ends vanish too, and
    // a tail made only of them counts as empty.
    auto label = trimmed(tail);
    if (label.empty()) return std::nullopt;
    return label;
}

// Runs four independent checks in a fixed order: overhangs, thin walls, floating parts, bed
// contact. An object that passes them all gives an empty vector.
std::vector<std::string> object_warnings(const model::ModelDoc& document, const PrintSettings& s,
                                         std::size_t object, const ObjectAnalysis& analysis,
                                         std::optional<std::span<const std::string>> names) {
    // The part as the user knows it, quoted, after `words`; "the" and the id's label when no
    // names are given; nothing at all rather than a clause that names nothing.
    auto part = [&](std::string_view words, std::uint16_t feature) -> std::string {
        if (!names) {
            const auto label = feature_label(document, feature);
            return label ? fmt::format("{} the {}", words, *label) : std::string();
        }
        if (feature >= names->size()) return {};
        const std::string& name = (*names)[feature];
        return name.empty() ? std::string() : fmt::format("{} \u201c{}\u201d", words, name);
    };
    std::vector<std::string> out;
    const Summary& sum = analysis.summary;
    // The object's name is put in front only when there are several objects to tell apart.
    const std::string prefix =
        document.objects.size() >= 2 && object < document.objects.size()
            ? fmt::format("{}: ", document.objects[object].name)
            : std::string();
    if (sum.overhangArea >= 1) {
        const std::string under = part(", mostly under", analysis.overhang_feature);
        out.push_back(fmt::format("{}{} of overhangs steeper than {}° need supports{}.", prefix,
                                  area_text(sum.overhangArea), format_decimal(s.overhangAngle, 1),
                                  under));
    }
    // A wall exactly as thick as the minimum isn't warned about, and neither is an object without
    // a measured thickness.
    if (sum.minThickness && s.minWall > *sum.minThickness) {
        const std::string near = part(" near", analysis.thinnest_feature);
        // A wall too thin to show in hundredths (two shells that touch, an imported mesh that
        // overlaps itself) is said to be under the smallest figure rather than "0 mm" thick.
        const std::string figure = format_decimal(*sum.minThickness, 2);
        // At two places 0.004 prints as "0.00", which format_decimal strips to "0"; that is the
        // text compared here.
        const std::string walls = figure == "0" ? std::string("Walls thinner than 0.01 mm")
                                                : fmt::format("Walls as thin as {} mm", figure);
        out.push_back(fmt::format("{}{}{} may not print; {} mm is the minimum for a {} mm nozzle.",
                                  prefix, walls, near, format_decimal(s.minWall, 2),
                                  format_decimal(s.nozzleDiameter, 2)));
    }
    if (sum.floatingBodies >= 1) {
        const bool one = sum.floatingBodies == 1;
        out.push_back(fmt::format("{}{} {} touch the bed.", prefix,
                                  one ? std::string("1 part") : fmt::format("{} parts", sum.floatingBodies),
                                  one ? "doesn't" : "don't"));
    }
    // Warns when the contact is under a tenth of the largest layer: with a layer of 400 mm², 30
    // mm² of contact warns and 40 mm² doesn't. Objects up to 1 mm high are left out.
    if (sum.height > 1 && sum.bedContactArea < 0.1 * analysis.largest_layer_area) {
        // Below 1 mm² area_text would round the figure up to "1 mm²", so this sentence gives no
        // figure.
        if (sum.bedContactArea < 1) {
            out.push_back(fmt::format(
                "{}The model barely touches the bed; use a brim or put a flat side down.", prefix));
        } else {
            out.push_back(fmt::format("{}Only {} touches the bed; use a brim or put a flat side down.",
                                      prefix, area_text(sum.bedContactArea)));
        }
    }
    return out;
}

// The count appears only when some layer has more than one change: 12 changes on 5 layers read
// "changes color 12 times on 5 layers", 5 changes on 5 layers just "changes color on 5 layers".
std::optional<std::string> color_change_sentence(const Summary& total, double change_time) {
    if (total.colorChanges == 0) return std::nullopt;
    const std::string times = total.colorChanges > total.colorChangeLayers
                                  ? fmt::format(" {} times", total.colorChanges)
                                  : std::string();
    const std::string layers = fmt::format("{} {}", total.colorChangeLayers,
                                           total.colorChangeLayers == 1 ? "layer" : "layers");
    // Below 10 g one decimal is kept, so 3.26 reads "3.3 g" while 12.6 reads "13 g".
    const std::string purge = total.purgeGrams >= 10 ? format_decimal(total.purgeGrams, 0) + " g"
                                                     : format_decimal(total.purgeGrams, 1) + " g";
    return fmt::format("The model changes color{} on {}: about {} of purge and {} of color changes.",
                       times, layers, purge, duration_text(change_time));
}

}  // namespace tl::analysis
