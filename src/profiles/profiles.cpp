// Outline profiles: reading, storing, loading, placing and previewing.
#include "profiles/profiles.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "imports/reading.hpp"
#include "projects/assets.hpp"
#include "projects/files.hpp"
#include "recipe/changes.hpp"
#include "recipe/identifiers.hpp"
#include "records/replies.hpp"
#include "tl-formats/svg.hpp"
#include "tl-kernel/run.hpp"

namespace quillmere::profiles {

namespace {

// Turns SVG drawings into flat outlines, keeps them as project assets, and puts them into recipes
// or previews. Reading goes from capped bytes through a choice of width to rounded contours.
// Storing writes those contours to one file and a short record to another; later steps load just
// the record. Adding to a model needs the record's id, name and size and not its points, while the
// preview is built straight from contours in memory. Failures travel back as sentences for the
// user in the error side of std::expected.
constexpr std::string_view no_shapes_sentence = "This SVG has no filled shapes or strokes to import.";

// Compares fixed characters instead of calling std::isspace, so the locale has no say and a
// negative char from a UTF-8 byte is harmless.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so that text must outlive it. Input made of nothing
// but whitespace gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// Bytes outside A to Z pass through unchanged, which leaves multi-byte UTF-8 characters intact.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The scale is the number of steps per unit: 10000 keeps four decimals, 1000 keeps three. Halves
// go away from zero, as std::round does.
double round_to(double v, double scale) {
    double r = std::round(v * scale) / scale;
    // A small negative value rounds to -0.0: -0.00004 * 10000 is -0.4, which rounds to -0.0. Since
    // -0.0 == 0 holds, this returns plain 0.0 and keeps the minus sign out of stored text.
    return r == 0 ? 0.0 : r;
}

struct Extent {
    double x0, y0, x1, y1;
};

// Gives the bounding box over all rings, or nullopt when no point could be used. Callers take
// nullopt to mean that the drawing has no shapes.
std::optional<Extent> extent_of(const Contours& contours) {
    std::optional<Extent> e;
    for (const auto& ring : contours)
        for (const auto& p : ring) {
            // A point with NaN in either coordinate is left out whole. If it came first it would
            // seed the box, and std::min and std::max would then keep the NaN.
            if (std::isnan(p[0]) || std::isnan(p[1])) continue;
            if (!e) e = Extent{p[0], p[1], p[0], p[1]};
            e->x0 = std::min(e->x0, p[0]), e->x1 = std::max(e->x1, p[0]);
            e->y0 = std::min(e->y0, p[1]), e->y1 = std::max(e->y1, p[1]);
        }
    return e;
}

std::size_t point_count(const Contours& contours) {
    std::size_t n = 0;
    for (const auto& ring : contours) n += ring.size();
    return n;
}

// Even-odd is matched by name and whatever else arrives becomes non-zero.
records::FillRule fill_of(tl::formats::svg::FillRule rule) {
    return rule == tl::formats::svg::FillRule::evenodd ? records::FillRule::EvenOdd : records::FillRule::NonZero;
}

}  // namespace

// ---- reading ---------------------------------------------------------------------------------

bool has_physical_width(std::string_view text) {
    // Scans the text without an XML parser: step over whatever precedes the root element, then
    // look at the root's own width attribute. The caller passes just the start of the file, so
    // text that breaks off inside a construct answers false.
    std::size_t pos = text.find('<');
    while (true) {
        if (pos == std::string_view::npos) return false;
        std::string_view rest = text.substr(pos);
        // Comments must be tested before the general `<!` case, which they also match. Treated as
        // a declaration, `<!-- a > b -->` would end at its inner `>`.
        if (rest.starts_with("<!--")) {
            // The search starts after the four characters of the opener, so the opener's own
            // dashes can't count as part of the closing mark.
            auto end = text.find("-->", pos + 4);
            if (end == std::string_view::npos) return false;
            pos = text.find('<', end + 3);
            continue;
        }
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            auto gt = text.find('>', pos);
            if (gt == std::string_view::npos) return false;
            auto bracket = text.find('[', pos);
            // A `[` before the first `>` means a DOCTYPE with an internal subset. The entity
            // declarations inside have `>` marks of their own, so the end is looked for as `]>`. A
            // `[` further on belongs to later text and is ignored.
            if (bracket != std::string_view::npos && bracket < gt) {
                auto end = text.find("]>", bracket);
                if (end == std::string_view::npos) return false;
                pos = text.find('<', end + 2);
            } else {
                pos = text.find('<', gt + 1);
            }
            continue;
        }
        break;
    }
    auto gt = text.find('>', pos);
    if (gt == std::string_view::npos) return false;
    std::string_view tag = text.substr(pos + 1, gt - pos - 1);
    std::size_t name_end = 0;
    while (name_end < tag.size() && !ascii_space(tag[name_end]) && tag[name_end] != '/') ++name_end;
    std::string_view name = tag.substr(0, name_end);
    // Accepts `svg` and prefixed names such as `s:svg`, case-sensitively. `svgx` fails both tests.
    if (name != "svg" && !name.ends_with(":svg")) return false;
    for (std::size_t at = tag.find("width"); at != std::string_view::npos; at = tag.find("width", at + 1)) {
        // Whitespace must come right before the match, which rules out `stroke-width` and
        // `data-width`. The test for 0 guards the look at the character before.
        if (at == 0 || !ascii_space(tag[at - 1])) continue;
        std::size_t i = at + 5;
        while (i < tag.size() && ascii_space(tag[i])) ++i;
        // Whitespace around the equals sign is allowed. A longer name that merely starts with
        // `width` has another character here and is passed over.
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && ascii_space(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        auto close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos) continue;
        std::string value = ascii_lower(trim(tag.substr(i + 1, close - i - 1)));
        // The first width with a complete quoted value settles the answer: a known unit returns
        // from inside this loop, and anything else, such as `100px` or `100%`, reaches the false
        // below it.
        for (std::string_view unit : {"mm", "cm", "in", "pt", "pc"}) {
            if (!std::string_view(value).ends_with(unit)) continue;
            std::string_view number = trim(std::string_view(value).substr(0, value.size() - unit.size()));
            double v = 0;
            // std::from_chars stops at the first character it can't use, so the end pointer must
            // reach the end of the number. ` 4pc ` is trimmed, loses its unit and parses as 4,
            // giving true; `xmm` leaves `x`, which is an error; `0mm` parses but isn't above zero.
            auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
            return error == std::errc() && end == number.data() + number.size() && !number.empty() && v > 0;
        }
        return false;
    }
    return false;
}

// Works in place and keeps four decimals for each coordinate.
void round_contour_points(Contours& contours) {
    for (auto& ring : contours)
        for (auto& p : ring) p[0] = round_to(p[0], 10000), p[1] = round_to(p[1], 10000);
}

// The width comes from the first rule that applies: the caller's width, then the drawing's own
// size if its root has a physical width and the result measures 1 to 500 mm, then the fallback
// width. The stop check is handed to whichever reader runs.
std::expected<ProfileOutline, std::string> svg_to_profile(const fs::path& path, std::optional<double> width,
                                                          const std::function<bool()>& stop) {
    auto read = imports::read_capped(path, tl::formats::max_svg_bytes);
    using Outcome = imports::CappedRead::Outcome;
    // Every outcome except a full read returns here, so the bytes below are used only after a
    // successful read.
    switch (read.outcome) {
    case Outcome::read: break;
    case Outcome::too_large:
        return std::unexpected(fmt::format("This SVG is larger than {} MB.", tl::formats::max_svg_bytes / 1'000'000));
    case Outcome::not_regular:
    case Outcome::cannot_open:
    case Outcome::cannot_read: return std::unexpected(fmt::format("Could not read it: {}", read.error));
    }
    // A view, not a copy: `read` has to stay alive until the last reader call has finished.
    std::string_view bytes(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());

    std::expected<tl::formats::SvgOutline, std::string> outline;
    std::optional<std::string> width_note;
    if (width) {
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(*width >= min_width && *width <= max_width))
            return std::unexpected(
                fmt::format("The width must be from {} to {} mm (not {}).", min_width, max_width, *width));
        outline = tl::formats::read_svg_outline_at_width(bytes, *width, stop);
    } else if (has_physical_width(bytes.substr(0, std::min(bytes.size(), sniff_bytes)))) {
        outline = tl::formats::read_svg_outline(bytes, stop);
        if (!outline) return std::unexpected(std::move(outline.error()));
        // Measures the contours and not the declared width, so strokes that reach past the viewBox
        // count. With no points w stays 0, which is below 1 and leads to the fallback as well.
        double w = 0;
        if (auto e = extent_of(outline->contours)) w = e->x1 - e->x0;
        // A drawing 600 mm wide is read a second time at the fallback width, and the note tells
        // the user about the change. The bytes are read again instead of scaling the first
        // outline.
        if (!(w >= 1 && w <= 500)) {
            outline = tl::formats::read_svg_outline_at_width(bytes, fallback_width, stop);
            width_note = fmt::format("The drawing is {} mm wide, so it was imported {} mm wide instead.",
                                     std::round(w * 1000) / 1000, fallback_width);
        }
    } else {
        outline = tl::formats::read_svg_outline_at_width(bytes, fallback_width, stop);
    }
    // Catches a failed reading from the branches that didn't check for themselves, the second
    // reading at the fallback width included.
    if (!outline) return std::unexpected(std::move(outline.error()));

    ProfileOutline out{std::move(outline->contours), fill_of(outline->fill), std::move(outline->notes)};
    // Rounding comes before measuring, so the checks below see exactly the coordinates that are
    // returned.
    round_contour_points(out.contours);
    auto e = extent_of(out.contours);
    if (!e) return std::unexpected(std::string(no_shapes_sentence));
    if (e->x1 - e->x0 < 0.01 || e->y1 - e->y0 < 0.01)
        return std::unexpected(std::string("This drawing is too thin to extrude; give it some width and height."));
    // The width note goes after the notes from the SVG reader.
    if (width_note) out.notes.push_back(std::move(*width_note));
    return out;
}

boost::asio::awaitable<std::expected<ProfileOutline, std::string>> run_blocking_path_job(
    tl::runtime::Runtime& runtime, fs::path path, std::optional<double> width, std::function<bool()> stop) {
    // The job takes the path and the stop check by move, so it owns what it uses and doesn't refer
    // back to the coroutine's parameters.
    auto job = runtime.spawn_blocking(
        [path = std::move(path), width, stop = std::move(stop)] { return svg_to_profile(path, width, stop); });
    auto done = co_await job.result();
    // Two layers of failure are unwrapped here: this one is the job itself failing. An error from
    // svg_to_profile sits inside the finished value and is passed on by the last line.
    if (!done) co_return std::unexpected(done.error().text);
    co_return std::move(*done);
}

// ---- storing and loading ---------------------------------------------------------------------

std::expected<records::ProfileAsset, std::string> store_profile_asset(projects::ProjectStore& store,
                                                                      std::string_view project_id,
                                                                      std::string_view name,
                                                                      const Contours& contours,
                                                                      records::FillRule fill,
                                                                      std::vector<std::string> notes) {
    // Measured before any folder is made, so a call with no usable points leaves nothing on disk.
    auto e = extent_of(contours);
    if (!e) return std::unexpected(std::string(no_shapes_sentence));
    auto assets = projects::assets_dir(store, project_id);
    if (!assets) return std::unexpected(assets.error());
    if (auto made = projects::create_folders(*assets, *store.files); !made) return std::unexpected(made.error());

    // One string serves for both the hash and the saved file, which keeps the two in agreement.
    const std::string bytes = records::write_profile_json(records::Profile{contours, fill});
    records::ProfileAsset asset;
    // The id is `p` plus the first ten characters of a new identifier with its dashes dropped, 11
    // in all. It also names both files.
    asset.id = "p";
    for (char c : projects::new_identifier())
        if (c != '-' && asset.id.size() < 11) asset.id.push_back(c);
    asset.kind = records::ProfileKind::Profile;
    asset.name = imports::cut_text(name, 80);
    // Size is rounded to three decimals for the record; the contours written above keep their own
    // precision.
    asset.size = {round_to(e->x1 - e->x0, 1000), round_to(e->y1 - e->y0, 1000)};
    asset.contours = contours.size();
    asset.points = point_count(contours);
    asset.fill = fill;
    asset.notes = std::move(notes);
    asset.hash = projects::content_hash(bytes);
    // The contours are saved before the record. Loading starts from the `.json` file, so if the
    // second save fails there is a `.profile` that no record mentions, and not a record whose
    // contours are absent.
    if (auto saved = projects::save_file_atomically(*assets / (asset.id + ".profile"), bytes, *store.files); !saved)
        return std::unexpected(saved.error());
    if (auto saved = projects::save_file_atomically(*assets / (asset.id + ".json"),
                                                    records::write_profile_asset_json(asset), *store.files);
        !saved)
        return std::unexpected(saved.error());
    return asset;
}

// Reads the record alone; the `.profile` file beside it isn't opened here.
std::expected<records::ProfileAsset, std::string> load_outline_asset(const projects::ProjectStore& store,
                                                                     std::string_view project_id,
                                                                     std::string_view profile_id) {
    const std::string gone = fmt::format("The outline `{}` is no longer in this project.", profile_id);
    // The id becomes part of a file name, so it is checked before a path is built from it. A
    // refused id and an unreadable record give the user the same sentence.
    if (!projects::is_accepted_asset_id(profile_id)) return std::unexpected(gone);
    auto assets = projects::assets_dir(store, project_id);
    if (!assets) return std::unexpected(assets.error());
    auto asset = projects::read_profile_asset(*assets / (std::string(profile_id) + ".json"), *store.files);
    if (!asset) return std::unexpected(gone);
    return std::move(*asset);
}

tl::json::Value asset_summary_json(const records::ProfileAsset& asset) {
    return records::profile_description(asset);
}

// ---- recipes ---------------------------------------------------------------------------------

std::expected<void, std::string> check_height(double height) {
    // Both ends are allowed. NaN fails both comparisons and so falls through to the refusal.
    if (height >= min_height && height <= max_height) return {};
    return std::unexpected(
        fmt::format("The height must be from {} to {} mm (not {}).", min_height, max_height, height));
}

namespace {

// Every feature id of the recipe, nested groups included, walked with an explicit stack.
std::set<std::string, std::less<>> feature_ids(const recipe::Recipe& recipe) {
    std::set<std::string, std::less<>> ids;
    // The stack holds pointers into this value, so it must stay alive and unchanged for the whole
    // walk.
    tl::json::Value value = recipe.serialize();
    std::vector<const tl::json::Value*> stack{&value};
    while (!stack.empty()) {
        const tl::json::Value* v = stack.back();
        stack.pop_back();
        if (v->is_object()) {
            if (auto features = v->find("features"); features && features->is_array())
                for (const auto& f : features->as_array()) {
                    if (auto id = f.find("id"); id && id->is_string()) ids.emplace(id->as_string());
                    // A shape that has a `features` array of its own is a nested group and is
                    // searched on a later turn; other shapes are popped and ignored. The order of
                    // the walk doesn't matter because the ids land in a set.
                    if (auto shape = f.find("shape")) stack.push_back(shape);
                }
        }
    }
    return ids;
}

bool finite3(const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

// Picks a position, builds one `add` feature and has apply_changes produce a new recipe; the one
// passed in stays as it was. Without `beside` the outline stands at the origin.
std::expected<AddedProfile, std::string> add_profile_to_model(const recipe::Recipe& recipe,
                                                              const records::ProfileAsset& asset, double height,
                                                              const std::optional<records::Beside>& beside) {
    if (auto ok = check_height(height); !ok) return std::unexpected(ok.error());
    // z is the middle of the extrusion, so half the height puts its underside at 0: a height of 4
    // gives z = 2.
    double x = 0, y = 0, z = height / 2;
    if (beside) {
        const auto& mn = beside->min;
        const auto& mx = beside->max;
        const auto& bed = beside->bed;
        // The finite checks are needed besides the order checks, because `mx < mn` is false when
        // either side is NaN.
        if (!finite3(mn) || !finite3(mx) || !std::isfinite(bed[0]) || !std::isfinite(bed[1]) || mx[0] < mn[0] ||
            mx[1] < mn[1] || mx[2] < mn[2] || !(bed[0] > 0) || !(bed[1] > 0))
            return std::unexpected(std::string("The model's bounds or the bed size aren't valid."));
        double hw = asset.size[0] / 2, hd = asset.size[1] / 2;
        // This is the model's middle rounded to hundredths: for 0 and 30, 30 * 50 = 1500, and 1500
        // / 100 = 15.
        double cx = std::round((mn[0] + mx[0]) * 50) / 100, cy = std::round((mn[1] + mx[1]) * 50) / 100;
        // The bed is centred on the origin, so half its size is the furthest reach on each axis.
        // The tiny allowance lets an outline that ends exactly at the edge pass despite
        // floating-point error.
        double F = bed[0] / 2 + 0.000000001, G = bed[1] / 2 + 0.000000001;
        struct Place {
            double x, y;
            bool fits;
        };
        // Leaves 10 mm between the model and the outline, then rounds to a whole number away from
        // the model, so rounding can widen the gap but not narrow it.
        double right = std::ceil(mx[0] + 10 + hw), front = std::floor(mn[1] - 10 - hd);
        double left = std::floor(mn[0] - 10 - hw), back = std::ceil(mx[1] + 10 + hd);
        // Listed in order of preference: right, front, left, back. With a 256 mm bed the reach is
        // 128. A model ending at x = 110 puts a 20 mm wide outline at 130, whose far edge at 140
        // is off the bed, so the front is tried next.
        const Place places[] = {
            {right, cy, hw + std::abs(right) <= F && std::abs(cy) + hd <= G},
            {cx, front, std::abs(cx) + hw <= F && hd + std::abs(front) <= G},
            {left, cy, hw + std::abs(left) <= F && std::abs(cy) + hd <= G},
            {cx, back, std::abs(cx) + hw <= F && hd + std::abs(back) <= G},
        };
        bool placed = false;
        for (const Place& p : places)
            if (p.fits) {
                x = p.x, y = p.y, placed = true;
                break;
            }
        // With no free side the outline goes on top of the model, over its middle: height 4 on a
        // top at 12.3456 gives 2 + 12.3456, rounded to 14.346.
        if (!placed) x = cx, y = cy, z = std::round((height / 2 + mx[2]) * 1000) / 1000;
    }

    std::string base;
    {
        std::string_view name = asset.name;
        // Drops the last extension, so `Logo.svg` becomes `Logo`. A name whose only dot comes
        // first, such as `.svg`, is kept whole, since cutting it would leave nothing.
        auto dot = name.rfind('.');
        if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
        base = std::string(trim(name));
    }
    // Ids inside nested groups count as taken too, so the new one is unique across the whole
    // recipe.
    auto taken = feature_ids(recipe);
    std::string id = recipe::unique_id(base, "outline", taken);

    tl::json::Value feature = tl::json::Value::object();
    feature.add("id", id);
    feature.add("op", "add");
    tl::json::Value at = tl::json::Value::array();
    // Rounding a middle just below zero can give -0.0; this writes it as 0.0.
    at.push(x == 0 ? 0.0 : x);
    at.push(y == 0 ? 0.0 : y);
    at.push(z);
    feature.add("at", std::move(at));
    tl::json::Value shape = tl::json::Value::object();
    shape.add("kind", "profile");
    // The recipe holds the asset's id and a copy of its size, not its points, so the stored files
    // must stay for the model to be built.
    shape.add("asset", asset.id);
    shape.add("height", height);
    tl::json::Value size = tl::json::Value::array();
    size.push(asset.size[0]);
    size.push(asset.size[1]);
    shape.add("size", std::move(size));
    feature.add("shape", std::move(shape));
    if (!base.empty()) feature.add("name", imports::cut_text(base, 60));

    recipe::Changes changes;
    changes.features.push_back(std::move(feature));
    // The first outline in an empty recipe also gives the model its title. Once there are features
    // the title is left alone.
    if (recipe.features.empty() && !base.empty()) changes.title = imports::cut_text(base, 90);
    auto changed = recipe::apply_changes(recipe, std::move(changes));
    if (!changed) return std::unexpected(std::move(changed.error()));
    return AddedProfile{std::move(*changed), std::move(id)};
}

namespace {

// Hands the kernel one outline from memory under the name `preview`, so a preview needs no project
// or stored asset. Any other name gets the kernel's own message for something missing.
class PreviewLoader final : public tl::kernel::AssetLoader {
  public:
    explicit PreviewLoader(std::shared_ptr<const tl::kernel::Outline> outline) : outline_(std::move(outline)) {}
    std::expected<std::shared_ptr<const tl::kernel::ImportedModel>, std::string> model(
        std::string_view name) const override {
        return std::unexpected(tl::kernel::missing_model_message(name));
    }
    std::expected<std::shared_ptr<const tl::kernel::Outline>, std::string> outline(
        std::string_view name) const override {
        if (name == "preview") return outline_;
        return std::unexpected(tl::kernel::missing_outline_message(name));
    }
    std::optional<std::uint64_t> version(std::string_view) const override { return std::nullopt; }

  private:
    std::shared_ptr<const tl::kernel::Outline> outline_;
};

}  // namespace

// Builds a model from contours without storing anything or touching a recipe: the points are
// copied into the kernel's type, and a build spec with one object and one step is written by hand
// around them.
std::expected<tl::model::ModelDoc, std::string> profile_preview_recipe(const Contours& contours,
                                                                       records::FillRule fill, double height) {
    auto outline = std::make_shared<tl::kernel::Outline>();
    for (const auto& ring : contours) {
        auto& out = outline->rings.emplace_back();
        for (const auto& p : ring) out.emplace_back(p[0], p[1]);
    }
    outline->fill = fill == records::FillRule::NonZero ? tl::kernel::FillRule::NonZero : tl::kernel::FillRule::EvenOdd;

    using tl::json::Value;
    Value spec = Value::object();
    Value features = Value::array();
    features.push("outline");
    spec.add("features", std::move(features));
    Value step = Value::object();
    step.add("id", "outline");
    step.add("feature", 0);
    step.add("op", "add");
    step.add("color", 0);
    // A 4 by 4 identity matrix, row by row, with half the height as its shift in z. For a height
    // of 2 it lifts the extrusion by 1, so it spans 0 to 2 instead of -1 to 1.
    Value placement = Value::array();
    for (double v : {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, height / 2, 0.0, 0.0, 0.0, 1.0})
        placement.push(v);
    Value instances = Value::array();
    instances.push(std::move(placement));
    step.add("instances", std::move(instances));
    Value shape = Value::object();
    shape.add("kind", "profile");
    // Must be the same name that PreviewLoader answers to, or the build fails with the
    // missing-outline message.
    shape.add("asset", "preview");
    shape.add("height", height);
    step.add("shape", std::move(shape));
    Value steps = Value::array();
    steps.push(std::move(step));
    Value object = Value::object();
    object.add("name", "Outline");
    object.add("steps", std::move(steps));
    Value objects = Value::array();
    objects.push(std::move(object));
    spec.add("objects", std::move(objects));

    PreviewLoader loader(std::move(outline));
    // `preview` stands for different contours on every call, so results kept from an earlier build
    // under that name would be wrong for this one.
    auto built = tl::kernel::build_with_new_cache(spec, loader, [] { return false; });
    // Failure is ruled out first because std::get on the line below throws if the result holds
    // anything but a built model.
    if (auto* failed = std::get_if<tl::kernel::BuildOutput::Failed>(&built.result))
        return std::unexpected(std::move(failed->sentence));
    return std::move(std::get<tl::kernel::BuildOutput::Built>(built.result).model);
}

}  // namespace quillmere::profiles
