// Real drawings from Debian's packages (the Adwaita icon theme, Inkscape's tutorials): each
// drawing and its outline, written back as one filled path with its fill rule, are rasterised
// by librsvg at the same scale, and their coverage masks must agree. Drawings outside what the
// outline carries (text, pictures, clipping, masks, filters, markers) are listed with the reason
// and checked for the reader's notes instead.
#include <algorithm>
#include "test-support/missing.hpp"
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tl-formats/svg.hpp"
#include "tools.hpp"

namespace tl::formats {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Where the root start tag ends (just past its '>'), skipping the prolog; npos when not found.
std::size_t root_tag_end(const std::string& text) {
    std::size_t pos = text.find('<');
    while (pos != std::string::npos) {
        if (text.compare(pos, 4, "<!--") == 0) {
            auto end = text.find("-->", pos);
            if (end == std::string::npos) return end;
            pos = text.find('<', end);
        } else if (text.compare(pos, 2, "<!") == 0 || text.compare(pos, 2, "<?") == 0) {
            auto gt = text.find('>', pos);
            auto bracket = text.find('[', pos);
            if (bracket != std::string::npos && bracket < gt) gt = text.find("]>", bracket);
            if (gt == std::string::npos) return gt;
            pos = text.find('<', gt);
        } else {
            auto gt = text.find('>', pos);
            if (gt == std::string::npos || text[gt - 1] == '/') return std::string::npos;
            return gt + 1;
        }
    }
    return pos;
}

// Two tiny squares at the corners of the root viewport, whatever the sheets say, so that the
// outline's centring is known: its bounding box is the viewport.
std::optional<std::string> with_corner_marks(const std::string& text, double width, double height) {
    auto end = root_tag_end(text);
    if (end == std::string::npos) return std::nullopt;
    std::string tag = text.substr(0, end);
    double x = 0, y = 0, w = width, h = height;
    std::smatch m;
    if (std::regex_search(tag, m, std::regex(R"re(viewBox\s*=\s*["']([^"']*)["'])re"))) {
        std::istringstream in(std::regex_replace(m[1].str(), std::regex(","), " "));
        in >> x >> y >> w >> h;
    }
    double s = std::min(w, h) / 2000;
    auto mark = [&](double mx, double my) {
        return fmt::format(R"(<path style="fill:#000 !important;fill-opacity:1 !important;stroke:none !important;opacity:1 !important;display:inline !important;visibility:visible !important" d="M{} {}h{}v{}h{}z"/>)",
                           mx, my, s, s, -s);
    };
    return text.substr(0, end) + mark(x, y) + mark(x + w - s, y + h - s) + text.substr(end);
}

// The outline read `outline_width` mm wide, mapped back onto the viewport's pixels.
constexpr double outline_width = 60;

std::string outline_svg(const SvgOutline& outline, double width, double height) {
    const double px_per_mm = width / outline_width;
    std::string d;
    for (const auto& ring : outline.contours) {
        for (std::size_t i = 0; i < ring.size(); ++i)
            d += fmt::format("{}{} {} ", i ? "L" : "M", ring[i][0] * px_per_mm + width / 2,
                             height / 2 - ring[i][1] * px_per_mm);
        d += "Z ";
    }
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" viewBox="0 0 {} {}"><path fill-rule="{}" d="{}"/></svg>)",
                       width, height, width, height,
                       outline.fill == svg::FillRule::evenodd ? "evenodd" : "nonzero", d);
}

// Why a drawing is outside what the outline carries, or empty.
std::string outside_reason(const std::string& text) {
    static const std::pair<const char*, const char*> reasons[] = {
        {"<text", "text"}, {"<image", "pictures"}, {"clip-path", "clipping"}, {"mask", "masks"},
        {"filter", "filters"}, {"<pattern", "patterns"}};
    std::string out;
    for (auto [needle, reason] : reasons)
        if (text.find(needle) != std::string::npos) out += (out.empty() ? "" : ", ") + std::string(reason);
    return out;
}

std::vector<fs::path> drawings(const fs::path& folder, std::size_t every) {
    std::vector<fs::path> all;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it)
        // Translations (name.xx.svg) repeat their original's drawing.
        if (it->path().extension() == ".svg" && it->path().stem().extension().empty()) all.push_back(it->path());
    std::sort(all.begin(), all.end());
    std::vector<fs::path> picked;
    for (std::size_t i = 0; i < all.size(); i += every) picked.push_back(all[i]);
    return picked;
}

void check_corpus(const fs::path& folder, std::size_t every, std::size_t render_width, std::size_t least_compared) {
    if (!fs::is_directory(folder)) QM_SKIP_MISSING() << folder << " is absent; scripts/setup installs it";
    if (!testing::have("rsvg-convert")) QM_SKIP_MISSING() << "rsvg-convert is absent; scripts/setup installs librsvg2-bin";
    testing::Scratch scratch;
    const char* keep = std::getenv("QM_KEEP_CORPUS");
    std::map<std::string, fs::path> inside;
    std::vector<std::string> listed;
    for (const fs::path& path : drawings(folder, every)) {
        const std::string text = read_text(path);
        const std::string name = fmt::format("d{:04}", inside.size() + listed.size());
        const std::string reason = outside_reason(text);
        auto doc = svg::resolve(text);
        if (!doc) {
            listed.push_back(fmt::format("{}: refused by the resolver", path.string()));
            continue;
        }
        if (!reason.empty()) {
            // Outside the subset: the notes say what was left out.
            auto outline = read_svg_outline(text);
            if (outline) {
                auto has = [&](std::string_view start) {
                    return std::any_of(outline->notes.begin(), outline->notes.end(),
                                       [&](const std::string& n) { return n.starts_with(start); });
                };
                if (text.find("<text") != std::string::npos) {
                    EXPECT_TRUE(has("Text isn't imported")) << path;
                }
                if (text.find("<image") != std::string::npos) {
                    EXPECT_TRUE(has("Pictures in the SVG")) << path;
                }
            }
            listed.push_back(fmt::format("{}: {}", path.string(), reason));
            continue;
        }
        auto marked = with_corner_marks(text, doc->width, doc->height);
        if (!marked) {
            listed.push_back(fmt::format("{}: a root element without content", path.string()));
            continue;
        }
        // The corner marks span the outline unless something is drawn beyond the viewport.
        if (auto own = read_svg_outline(*marked)) {
            double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
            for (const auto& ring : own->contours)
                for (const auto& p : ring)
                    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
            const double k = 25.4 / 96;
            if (std::abs((x1 - x0) / k - doc->width) > 1e-6 * doc->width ||
                std::abs((y1 - y0) / k - doc->height) > 1e-6 * doc->height) {
                listed.push_back(fmt::format("{}: drawn beyond its viewport, which librsvg clips", path.string()));
                continue;
            }
        }
        // At the width a profile of an icon gets, where the reader's tolerance is set.
        auto outline = read_svg_outline_at_width(*marked, outline_width);
        ASSERT_TRUE(outline.has_value()) << path << ": " << outline.error();
        std::ofstream(scratch / (name + ".drawing.svg")) << *marked;
        std::ofstream(scratch / (name + ".outline.svg")) << outline_svg(*outline, doc->width, doc->height);
        inside[name] = path;
        if (keep) fs::copy(scratch / (name + ".outline.svg"), fs::path(keep) / (name + ".outline.svg"), fs::copy_options::overwrite_existing);
    }
    std::string report;
    const std::string script = (fs::path(QM_SOURCE_DIR) / "libs/tl-formats/tests/svg_coverage.py").string();
    ASSERT_EQ(testing::run(scratch.dir(), fmt::format("/usr/bin/python3 '{}' . {}", script, render_width), &report), 0) << report;
    std::istringstream lines(report);
    std::string name, value;
    std::size_t compared = 0;
    while (lines >> name >> value) {
        ++compared;
        double iou = std::atof(value.c_str());
        EXPECT_GE(iou, 0.99) << inside[name] << " (" << name << ")";
    }
    EXPECT_EQ(compared, inside.size()) << report;
    EXPECT_GE(compared, least_compared);
    std::string list;
    for (const auto& l : listed) list += "\n  " + l;
    std::cout << "[ corpus ] " << compared << " drawings compared; " << listed.size() << " outside the subset:" << list
              << "\n";
}

TEST(SvgCorpus, AdwaitaIconsAgreeWithLibrsvg) { check_corpus("/usr/share/icons/Adwaita/scalable", 5, 256, 40); }

TEST(SvgCorpus, InkscapeTutorialsAreReadOrListed) { check_corpus("/usr/share/inkscape/tutorials", 1, 512, 0); }

}  // namespace
}  // namespace tl::formats
