// The mix prediction from the recipe samples and the kit and spool searches built on it.
#include "tl-formats/bambu/mix_search.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace tl::formats::bambu {

namespace {

// A fixed stack buffer for the few components a mix has; a heap one past it.
template <class T, std::size_t N = 16>
class Scratch {
  public:
    // view_ points into this very object, at inline_ or at heap_, so a Scratch must stay where it
    // was built and outlive the spans taken from it.
    explicit Scratch(std::size_t n) {
        if (n <= N) {
            view_ = std::span<T>(inline_.data(), n);
        } else {
            heap_.resize(n);
            view_ = heap_;
        }
    }
    std::span<T> view() const { return view_; }
    T& operator[](std::size_t i) const { return view_[i]; }

  private:
    std::array<T, N> inline_{};
    std::vector<T> heap_;
    std::span<T> view_;
};

// Must give the same order as the sort in sort_mix_components: the sample index is keyed by colour
// lists sorted there, and a different order here would make the lookup miss.
bool rgb_less(Rgb x, Rgb y) {
    if (x.r != y.r) return x.r < y.r;
    if (x.g != y.g) return x.g < y.g;
    return x.b < y.b;
}

// IEEE total order of doubles, as the distance sorts ask.
std::int64_t total_order_key(double value) {
    // Among negative doubles a larger magnitude has larger bits, so flipping the 63 bits below the
    // sign reverses them: -2.0 comes below -1.0, and -0.0 becomes -1, just below the 0 of 0.0.
    auto bits = std::bit_cast<std::int64_t>(value);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Unlike a plain <, this ranks NaN too, so it stays a strict weak ordering for whatever distances
// come in.
bool total_less(double x, double y) { return total_order_key(x) < total_order_key(y); }

// Round half away from zero into the unsigned 32-bit range.
std::uint32_t round_ratio(double value) {
    // The clamp has to come before the cast, because converting a double outside the target's
    // range is undefined.
    return static_cast<std::uint32_t>(std::clamp(std::round(value), 0.0, 4294967295.0));
}

// Each ratio scaled to a sum of 100; the first largest absorbs what rounding lost or gained.
void normalise(std::span<std::uint32_t> ratios) {
    // Summed in 64 bits so that large 32-bit ratios can't wrap.
    std::uint64_t sum = 0;
    for (auto r : ratios) sum += r;
    // All zeros stay as they are, which also keeps the division below from having a zero divisor.
    if (sum == 0 || sum == 100) return;
    std::uint64_t scaled = 0;
    for (auto& r : ratios) {
        // {1, 1, 1} becomes 33 each, 99 in all, and the first is raised to 34. {1, 1, 6} becomes
        // 13, 13 and 75, 101 in all, and the 75 drops to 74.
        r = round_ratio(r * 100.0 / static_cast<double>(sum));
        scaled += r;
    }
    if (scaled == 100 || ratios.empty()) return;
    auto largest = std::max_element(ratios.begin(), ratios.end());  // the first of equals
    // Signed, because the correction may go below zero and would wrap in unsigned arithmetic.
    auto adjusted = static_cast<std::int64_t>(*largest) + 100 - static_cast<std::int64_t>(scaled);
    *largest = static_cast<std::uint32_t>(std::max<std::int64_t>(adjusted, 0));
}

// w is not limited to 0..1: outside that range the result lies on the line beyond x or y, which
// interpolate_two uses at the ends of its samples.
Lab lerp(Lab x, Lab y, double w) {
    return {x.l + w * (y.l - x.l), x.a + w * (y.a - x.a), x.b + w * (y.b - x.b)};
}

// A sample without ratios counts as having a first ratio of 0.
std::uint32_t first_ratio(const RecipeSample& sample) {
    return sample.ratios.empty() ? 0 : sample.ratios[0];
}

// The samples the stable sort by first ratio would put around t, found in one pass each:
// the stable order is the order of (first ratio, position).
Lab interpolate_two(std::span<const RecipeSample> samples, std::uint32_t t) {
    using Key = std::pair<std::uint32_t, std::size_t>;
    // The position makes the keys unique, so strict comparisons can step from one to its
    // neighbour. First ratios 50, 20, 50 order as (20, 1), (50, 0), (50, 2).
    auto key = [&](std::size_t i) { return Key{first_ratio(samples[i]), i}; };
    // There must be at least two samples: the optionals dereferenced below would be empty with
    // fewer.
    std::size_t k = samples.size();
    // Smallest key above `after` (or the smallest of all), and largest key below `before`.
    auto next_above = [&](std::optional<Key> after, auto&& admit) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < k; ++i) {
            if (!admit(i) || (after && !(*after < key(i)))) continue;
            if (!best || key(i) < key(*best)) best = i;
        }
        return best;
    };
    auto next_below = [&](std::optional<Key> before, auto&& admit) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < k; ++i) {
            if (!admit(i) || (before && !(key(i) < *before))) continue;
            if (!best || key(*best) < key(i)) best = i;
        }
        return best;
    };
    auto any = [](std::size_t) { return true; };
    // Tells whether t lies below the samples, at or above the last of them, or between two.
    std::size_t at_most_t = 0;
    for (std::size_t i = 0; i < k; ++i) at_most_t += first_ratio(samples[i]) <= t;
    std::size_t lo, hi;
    if (at_most_t == 0) {
        // t is below every sample, so the two smallest keys are extended downwards: t = 10 with
        // first ratios 20 and 40 gives w = -0.5.
        lo = *next_above(std::nullopt, any);
        hi = *next_above(key(lo), any);
    } else if (at_most_t == k) {
        // t is at or above every sample, so the two largest keys are extended upwards: t = 90 with
        // first ratios 60 and 80 gives w = 1.5.
        hi = *next_below(std::nullopt, any);
        lo = *next_below(key(hi), any);
    } else {
        // The last sample at or below t and the first above it. Both exist, since the count is
        // neither 0 nor k, and r1 > r0 holds here.
        lo = *next_below(std::nullopt, [&](std::size_t i) { return first_ratio(samples[i]) <= t; });
        hi = *next_above(std::nullopt, [&](std::size_t i) { return first_ratio(samples[i]) > t; });
    }
    double r0 = first_ratio(samples[lo]), r1 = first_ratio(samples[hi]);
    // Two samples with the same first ratio would divide by zero; w = 0 takes the colour of lo
    // instead.
    double w = r1 - r0 > 0 ? (static_cast<double>(t) - r0) / (r1 - r0) : 0.0;
    return lerp(samples[lo].lab, samples[hi].lab, w);
}

double ratio_at(const RecipeSample& sample, std::size_t i) {
    return i < sample.ratios.size() ? sample.ratios[i] : 0.0;
}

// The answer when the samples can't help. A single colour counts as measured whatever its ratio,
// since nothing is mixed; no colours, no ratios or a zero total give black.
PredictedColor fallback(std::span<const Rgb> colors, std::span<const std::uint32_t> ratios) {
    constexpr Rgb black{0, 0, 0};
    if (colors.empty()) return {MixAccuracy::Estimated, black};
    if (colors.size() == 1) return {MixAccuracy::Measured, colors[0]};
    if (ratios.empty()) return {MixAccuracy::Estimated, black};
    double total = 0;
    for (auto r : ratios) total += r;
    if (total <= 0) return {MixAccuracy::Estimated, black};
    return {MixAccuracy::Estimated, estimate_mix_color(colors, ratios, total)};
}

}  // namespace

// Estimated leaves the switch by break, so the return after it also covers a value that is none of
// the enumerators.
std::string_view accuracy_word(MixAccuracy accuracy) {
    switch (accuracy) {
        case MixAccuracy::Measured: return "measured";
        case MixAccuracy::Interpolated: return "interpolated";
        case MixAccuracy::Estimated: break;
    }
    return "estimated";
}

// Sorts and normalises the mix, finds the samples for its colours, then tries an exact ratio
// match, a line between two samples for two colours, or a weighted mean of near samples for more.
// Where no usable samples exist it falls back to the estimate.
PredictedColor predict_mix_color(const MixRecipes& recipes, std::span<const Rgb> colors,
                                 std::span<const std::uint32_t> ratios) {
    std::size_t n = colors.size();
    if (n < 2 || ratios.size() != n || recipes.samples.empty()) return fallback(colors, ratios);

    // The components in colour order (then ratio, then position: a stable insertion sort).
    Scratch<Rgb> sorted_colors(n);
    Scratch<std::uint32_t> sorted_ratios(n);
    // Reads the caller's spans and writes to the scratch copies, so fallback still gets the
    // components and ratios as they were given.
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = i;
        while (j > 0 && (rgb_less(colors[i], sorted_colors[j - 1]) ||
                         (colors[i] == sorted_colors[j - 1] && ratios[i] < sorted_ratios[j - 1]))) {
            sorted_colors[j] = sorted_colors[j - 1];
            sorted_ratios[j] = sorted_ratios[j - 1];
            --j;
        }
        sorted_colors[j] = colors[i];
        sorted_ratios[j] = ratios[i];
    }
    // Done after the sort, so that the component taking the rounding remainder doesn't depend on
    // the order in which the caller listed the mix.
    normalise(sorted_ratios.view());

    auto found = recipes.samples.find(std::span<const Rgb>(sorted_colors.view()));
    if (found == recipes.samples.end() || found->second.empty()) return fallback(colors, ratios);
    std::span<const RecipeSample> samples = found->second;
    std::span<const std::uint32_t> wanted = sorted_ratios.view();

    for (const auto& sample : samples)
        if (std::ranges::equal(sample.ratios, wanted)) return {MixAccuracy::Measured, sample.rgb};
    // One sample gives no line to interpolate along, and interpolate_two needs two.
    if (samples.size() == 1) return fallback(colors, ratios);

    // With two ratios that sum to 100 the first one fixes the second, so a single axis is enough.
    if (n == 2) return {MixAccuracy::Interpolated, lab_to_rgb(interpolate_two(samples, wanted[0]))};

    // Three or more: the three samples nearest in the first two ratios, stable on ties.
    double t0 = wanted[0], t1 = wanted[1];
    // Ascending by distance; the first `kept` entries are filled.
    std::array<std::pair<double, std::size_t>, 3> nearest;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double d0 = t0 - ratio_at(samples[i], 0), d1 = t1 - ratio_at(samples[i], 1);
        double d = std::sqrt(d0 * d0 + d1 * d1);
        // Returning here also keeps a zero distance out of the 1 / d² weights below.
        if (d == 0) return {MixAccuracy::Measured, samples[i].rgb};
        // Insert after every kept entry that is not greater (later samples lose ties).
        std::size_t at = kept;
        while (at > 0 && total_less(d, nearest[at - 1].first)) --at;
        if (at >= 3) continue;
        // Makes room at `at`; when three are kept, the farthest is overwritten. With kept = 3 and
        // at = 1, entry 1 moves to 2 and the new one goes into 1.
        for (std::size_t m = std::min<std::size_t>(kept, 2); m > at; --m) nearest[m] = nearest[m - 1];
        nearest[at] = {d, i};
        kept = std::min<std::size_t>(kept + 1, 3);
    }
    double weight_sum = 0;
    Lab sum{};
    for (std::size_t m = 0; m < kept; ++m) {
        // Inverse square weights: distances 5 and 10 give 0.04 and 0.01, so the nearer sample
        // counts four times as much.
        double weight = 1.0 / (nearest[m].first * nearest[m].first);
        const Lab& lab = samples[nearest[m].second].lab;
        sum.l += weight * lab.l;
        sum.a += weight * lab.a;
        sum.b += weight * lab.b;
        weight_sum += weight;
    }
    return {MixAccuracy::Interpolated,
            lab_to_rgb({sum.l / weight_sum, sum.a / weight_sum, sum.b / weight_sum})};
}

// Looks through the ready recipes of the kit's mode for the one nearest to the target in Lab. A
// recipe in the kit's material wins over a nearer one in another material; the latter is used when
// the material has none.
std::optional<Mix> closest_kit_mix(const MixRecipes& recipes, Rgb target, MixKit kit) {
    Lab wanted = rgb_to_lab(target);
    const MixRecipe* best_matching = nullptr;
    const MixRecipe* best_any = nullptr;
    double matching_distance = 0, any_distance = 0;
    for (const auto& recipe : recipes.recipes) {
        if (recipe.mode != kit.mode || recipe.colors.size() >= 4) continue;
        double d = lab_distance(wanted, recipe.lab);
        // The strict comparison keeps the earlier recipe of the table on a tie.
        if (!best_any || d < any_distance) best_any = &recipe, any_distance = d;
        if (names_match(recipe.material, kit.material) && (!best_matching || d < matching_distance))
            best_matching = &recipe, matching_distance = d;
    }
    const MixRecipe* best = best_matching ? best_matching : best_any;
    if (!best) return std::nullopt;
    Mix mix;
    // read_recipe pushes a key and a colour for each component, so one index serves both lists.
    for (std::size_t i = 0; i < best->colors.size(); ++i)
        mix.parts.push_back({std::nullopt, best->keys[i], best->colors[i]});
    mix.ratios = best->ratios;
    mix.distance = best_matching ? matching_distance : any_distance;
    mix.accuracy = best->interpolated ? MixAccuracy::Interpolated : MixAccuracy::Measured;
    mix.rgb = best->rgb;
    return mix;
}

namespace {

// Bounds the search: 8 candidates make 28 pairs with 13 splits and 56 triples with 45 splits, 2884
// predictions for one material.
constexpr std::size_t max_candidates = 8;

// The leading mix of the search so far, in fixed arrays so that replacing it allocates nothing;
// the first `count` entries of spools and ratios are valid.
struct Best {
    std::array<std::uint32_t, 3> spools{};
    std::array<std::uint32_t, 3> ratios{};
    std::size_t count = 0;
    double distance = 0;
    PredictedColor color{};
    bool found = false;
};

}  // namespace

// Tries pairs and triples of spools of one material in steps of 5 percent, predicts each mix and
// keeps the one nearest to the target. Part numbers in the result are positions in `spools`.
std::optional<Mix> mix_from_spools(const MixRecipes& recipes, Rgb target,
                                   std::span<const Spool> spools) {
    // A spool that already has the target colour needs no mixing; the first such spool is taken at
    // 100.
    for (std::size_t i = 0; i < spools.size(); ++i)
        if (spools[i].rgb == target) {
            Mix mix;
            mix.parts.push_back({static_cast<std::uint32_t>(i), {}, target});
            mix.ratios = {100};
            mix.distance = 0;
            mix.accuracy = MixAccuracy::Measured;
            mix.rgb = target;
            return mix;
        }

    Lab wanted = rgb_to_lab(target);
    // In order of first appearance, which decides between equally near mixes of different
    // materials.
    std::vector<std::string_view> materials;
    for (const auto& spool : spools)
        if (std::find(materials.begin(), materials.end(), spool.material) == materials.end())
            materials.push_back(spool.material);

    Best best;
    auto consider = [&](std::span<const std::uint32_t> tuple, std::span<const std::uint32_t> ratios) {
        std::array<Rgb, 3> colors;
        for (std::size_t i = 0; i < tuple.size(); ++i) colors[i] = spools[tuple[i]].rgb;
        auto predicted = predict_mix_color(recipes, std::span(colors.data(), tuple.size()), ratios);
        double d = lab_distance(wanted, rgb_to_lab(predicted.rgb));
        // A tie keeps the earlier mix, so the search order matters: materials, then candidates,
        // with a pair before the triples that extend it.
        if (best.found && !(d < best.distance)) return;
        best.found = true;
        best.count = tuple.size();
        std::copy(tuple.begin(), tuple.end(), best.spools.begin());
        std::copy(ratios.begin(), ratios.end(), best.ratios.begin());
        best.distance = d;
        best.color = predicted;
    };

    std::vector<std::uint32_t> candidates;
    std::vector<double> distances;
    for (auto material : materials) {
        candidates.clear();
        for (std::size_t i = 0; i < spools.size(); ++i) {
            if (spools[i].material != material) continue;
            // Spools of one material and colour are interchangeable here; the first stands for
            // them, so that repeats don't use up the candidate places.
            bool repeated = std::any_of(candidates.begin(), candidates.end(),
                                        [&](std::uint32_t c) { return spools[c].rgb == spools[i].rgb; });
            if (!repeated) candidates.push_back(static_cast<std::uint32_t>(i));
        }
        if (candidates.size() > max_candidates) {
            // Indexed by spool position rather than candidate position, so the sort can look
            // distances up while it moves the candidates.
            distances.assign(spools.size(), 0);
            for (auto c : candidates) distances[c] = lab_distance(wanted, rgb_to_lab(spools[c].rgb));
            // Stable: the position breaks ties (std::stable_sort's buffer is deprecated under
            // clang), and candidates are in list order.
            std::sort(candidates.begin(), candidates.end(), [&](std::uint32_t x, std::uint32_t y) {
                if (distances[x] != distances[y]) return total_less(distances[x], distances[y]);
                return x < y;
            });
            candidates.resize(max_candidates);
        }
        std::size_t n = candidates.size();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j) {
                std::array<std::uint32_t, 2> pair{candidates[i], candidates[j]};
                // No part gets less than 20 percent: 20/80, 25/75 and so on up to 80/20.
                for (std::uint32_t t = 20; t <= 80; t += 5) {
                    std::array<std::uint32_t, 2> ratios{t, 100 - t};
                    consider(pair, ratios);
                }
                for (std::size_t k = j + 1; k < n; ++k) {
                    std::array<std::uint32_t, 3> triple{candidates[i], candidates[j], candidates[k]};
                    // a stops at 60 and b at 80 - a, which leaves at least 20 for the third part:
                    // a = 40 and b = 40 give 20. The unsigned subtractions therefore can't wrap.
                    for (std::uint32_t a = 20; a <= 60; a += 5)
                        for (std::uint32_t b = 20; b <= 80 - a; b += 5) {
                            std::array<std::uint32_t, 3> ratios{a, b, 100 - a - b};
                            consider(triple, ratios);
                        }
                }
            }
    }
    // Reached with nothing found when no material offers two different colours.
    if (!best.found) return std::nullopt;
    Mix mix;
    for (std::size_t i = 0; i < best.count; ++i)
        mix.parts.push_back({best.spools[i], {}, spools[best.spools[i]].rgb});
    mix.ratios.assign(best.ratios.begin(), best.ratios.begin() + best.count);
    mix.distance = best.distance;
    mix.accuracy = best.color.accuracy;
    mix.rgb = best.color.rgb;
    return mix;
}

}  // namespace tl::formats::bambu
