/*
 * Turns the models and outlines attached to a chat into text lines and pictures for the agent. The
 * two describe functions build one line each and leave out whatever the attachment does not carry.
 * Merging joins the parts of an attachment into a single model, which suits the sheet renderer's
 * input; the renderer draws on a blocking thread and hands back base64 text. No state is kept
 * between calls.
 */
#include "ai/agent/attachments.hpp"

#include <fmt/format.h>

#include "render/view_sheet.hpp"
#include "tl-base/base64.hpp"

namespace quillmere::agent {

std::string describe_model_for_agent(const records::Asset& p) {
    std::string line = fmt::format("asset \"{}\": ", p.id);
    line += p.part ? fmt::format("part \"{}\"", *p.part) : p.name;
    if (p.object) line += fmt::format(" of object \"{}\"", *p.object);
    line += fmt::format(", {:.1f} \u00d7 {:.1f} \u00d7 {:.1f} mm, {} triangles", p.size[0],
                        p.size[1], p.size[2], p.triangles);
    if (p.negative) line += ", a negative part its file subtracts (use it as a cut)";
    // With one color the line names it plainly. With two or more the order carries meaning, since
    // an entry's position is its paint slot, so the list must not be sorted or deduplicated here.
    if (p.colors.size() == 1) {
        line += fmt::format(", color {} {}", p.colors[0].name, p.colors[0].color);
    } else if (p.colors.size() > 1) {
        line += ", painted; its paint slots in order (the first is its own color): ";
        for (std::size_t i = 0; i < p.colors.size(); ++i) {
            if (i > 0) line += ", ";
            line += fmt::format("{} {}", p.colors[i].name, p.colors[i].color);
        }
    }
    if (!p.notes.empty()) line += fmt::format(" (notes: {})", fmt::join(p.notes, " "));
    return line;
}

// The outline is raw JSON, so each field is checked for presence and kind before it is read, and a
// field of the wrong kind is treated like an absent one.
std::string describe_outline_for_agent(const tl::json::Value& o) {
    auto text_of = [&o](std::string_view key) -> const std::string* {
        const auto* v = o.is_object() ? o.find(key) : nullptr;
        return v && v->is_string() ? &v->as_string() : nullptr;
    };
    const std::string* id = text_of("id");
    const std::string* name = text_of("name");
    std::string line = fmt::format("outline \"{}\": {}", id ? *id : std::string(),
                                   name ? *name : std::string("an SVG file"));
    const auto* size = o.is_object() ? o.find("size") : nullptr;
    if (size && size->is_array() && size->as_array().size() >= 2 &&
        size->as_array()[0].is_number() && size->as_array()[1].is_number()) {
        line += fmt::format(", {:.1f} \u00d7 {:.1f} mm", size->as_array()[0].as_number(),
                            size->as_array()[1].as_number());
    }
    const auto* contours = o.is_object() ? o.find("contours") : nullptr;
    if (contours && contours->kind() == tl::json::Kind::UInt) {
        const std::uint64_t n = contours->as_uint();
        line += fmt::format(", {} contour{}", n, n == 1 ? "" : "s");
    }
    const auto* notes = o.is_object() ? o.find("notes") : nullptr;
    if (notes && notes->is_array()) {
        std::vector<std::string_view> texts;
        for (const auto& item : notes->as_array())
            if (item.is_string()) texts.push_back(item.as_string());
        if (!texts.empty()) line += fmt::format(" (notes: {})", fmt::join(texts, " "));
    }
    return line;
}

// Needs at least one part, because the fallback at the end reads the first one.
tl::model::ModelDoc merge_attachment_parts(const std::vector<AttachedPart>& parts) {
    tl::model::ModelDoc merged;
    merged.objects.push_back({"Parts"});
    for (const auto& [asset, doc] : parts) {
        if (asset.negative) continue;
        // Taken before this part's palette is appended, so it equals the number of colors already
        // merged. If the first part brought 3 colors, filament 1 of the second becomes 4.
        const auto shift = static_cast<std::uint16_t>(merged.palette.size());
        merged.palette.insert(merged.palette.end(), doc.palette.begin(), doc.palette.end());
        for (const auto& region : doc.regions) {
            auto copy = region;
            copy.object = 0;
            copy.filament = static_cast<std::uint16_t>(copy.filament + shift);
            // Paint entries index the palette too and move by the same shift, except no_index,
            // which is a marker and would turn into an ordinary-looking slot if shifted.
            if (copy.paint)
                for (auto& entry : *copy.paint)
                    if (entry != tl::model::no_index)
                        entry = static_cast<std::uint16_t>(entry + shift);
            merged.regions.push_back(std::move(copy));
        }
    }
    // A lone part comes back unchanged with its own objects, and so does the first part when all
    // are negative or no region was collected.
    if (parts.size() > 1 && !merged.regions.empty()) return merged;
    return parts.front().second;
}

boost::asio::awaitable<std::optional<AgentSheet>> render_sheet_for_agent(
    tl::runtime::Runtime& runtime, const tl::model::ModelDoc& model) {
    // The job owns a copy of the model, so it stays valid even if the waiting coroutine is dropped
    // while the drawing runs.
    auto job = runtime.spawn_blocking([copy = model] {
        auto sheet = render::render_view_sheet(copy);
        return AgentSheet{tl::base64_encode(sheet.png), sheet.grid_step};
    });
    auto result = co_await job.result();
    if (!result) co_return std::nullopt;
    co_return std::move(*result);
}

}  // namespace quillmere::agent
