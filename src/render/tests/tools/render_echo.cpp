// Draws one picture described by a JSON job and writes its files, for the test that checks the
// renderer against an independent reference and for looking at pictures by hand.
//
// Usage: render-echo JOB.json OUT.png [OUT.f32]
// The job holds "model" (palette colour texts, feature ids, regions with flat vertex and
// triangle lists, feature references and optional paint) and "mode":
//   "scene":     "camera" (right, up, toward, grid, bed_line, center, scale, offset, width,
//                height), "grid_step", optional "section" and "highlight", "overlays";
//                writes the reduced picture, and the float image as little-endian f32.
//   "thumbnail": "width", "height".   "sheet": nothing more.
//   "view":      the view options (direction, width, height, grid, captions, focus, section,
//                highlight, overlays).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "framing.hpp"
#include "render/renderer.hpp"
#include "render/thumbnail.hpp"
#include "render/view.hpp"
#include "render/view_sheet.hpp"
#include "tl-base/json.hpp"

namespace r = quillmere::render;
namespace m = tl::model;
using tl::json::Value;

namespace {

// For keys the job must have: the exception names the key and ends the run through main's handler.
// Optional keys go through find instead. The result refers into the parsed job, so the job must
// outlive it.
const Value& at(const Value& v, std::string_view key) {
    const Value* found = v.find(key);
    if (!found) throw std::runtime_error("missing key " + std::string(key));
    return *found;
}

// Entries after the third are ignored.
r::Vec3 vec3(const Value& v) {
    const auto& a = v.as_array();
    return r::Vec3{a.at(0).as_number(), a.at(1).as_number(), a.at(2).as_number()};
}

// Builds the job's main model and also each overlay's. The regions all belong to the single object
// added here, and each one brings its own vertex list, which its triangles index from 0.
m::ModelDoc model_of(const Value& v) {
    m::ModelDoc doc;
    for (const auto& c : at(v, "palette").as_array()) {
        // The id takes the palette's size before the push, which gives f0, f1 and so on, the same
        // ids as the test helper doc makes.
        doc.palette.push_back(m::Filament{"f" + std::to_string(doc.palette.size()), "F",
                                          c.as_string(), std::nullopt});
    }
    doc.objects.push_back(m::ObjectInfo{"Model"});
    if (const Value* f = v.find("features")) {
        for (const auto& id : f->as_array()) doc.features.push_back(id.as_string());
    }
    for (const auto& rv : at(v, "regions").as_array()) {
        m::ModelRegion region;
        region.filament = static_cast<std::uint16_t>(at(rv, "filament").as_number());
        const auto& vs = at(rv, "vertices").as_array();
        // Testing i + 2 against the size drops an incomplete last triple, so 7 numbers give two
        // vertices. It also copes with an empty list, where size() - 2 would wrap round to a huge
        // unsigned value.
        for (std::size_t i = 0; i + 2 < vs.size(); i += 3) {
            region.mesh.vertices.push_back(m::Vertex{float(vs[i].as_number()),
                                                     float(vs[i + 1].as_number()),
                                                     float(vs[i + 2].as_number())});
        }
        const auto& ts = at(rv, "triangles").as_array();
        for (std::size_t i = 0; i + 2 < ts.size(); i += 3) {
            region.mesh.triangles.push_back(m::Triangle{std::uint32_t(ts[i].as_uint()),
                                                        std::uint32_t(ts[i + 1].as_uint()),
                                                        std::uint32_t(ts[i + 2].as_uint())});
        }
        // Filled first so that each triangle has an entry whatever the job gives. A shorter list
        // leaves the rest at this value and a longer one is cut: 5 references for 12 triangles
        // leave 7 as filled here.
        region.feature_refs.assign(region.mesh.triangles.size(), 0xFFFF);
        if (const Value* fr = rv.find("feature_refs")) {
            const auto& a = fr->as_array();
            for (std::size_t i = 0; i < a.size() && i < region.feature_refs.size(); ++i) {
                region.feature_refs[i] = std::uint16_t(a[i].as_uint());
            }
        }
        if (const Value* p = rv.find("paint")) {
            // An empty "paint" list still makes the optional present, which differs from leaving
            // the key out. The entries are kept as given and not fitted to the triangle count.
            region.paint.emplace();
            for (const auto& e : p->as_array()) region.paint->push_back(std::uint16_t(e.as_uint()));
        }
        doc.regions.push_back(std::move(region));
    }
    return doc;
}

void write_file(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    // A failed open leaves the stream in a failed state and the write does not clear it, so this
    // one test covers both.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// The try block is the whole function body, so an exception from reading, drawing or writing ends
// in the handler below. The exit code is 0 on success, 1 on an exception and 2 for missing
// arguments.
int main(int argc, char** argv) try {
    if (argc < 3) {
        std::cerr << "usage: render-echo JOB.json OUT.png [OUT.f32]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto job = tl::json::parse(text);
    if (!job) throw std::runtime_error(job.error().with_position());
    const m::ModelDoc model = model_of(at(*job, "model"));
    std::vector<m::ModelDoc> overlay_models;
    std::vector<bool> overlay_tints;
    // Read before the mode is looked at, so a malformed overlay fails a job of any mode, though
    // only "scene" and "view" draw them.
    if (const Value* o = job->find("overlays")) {
        for (const auto& ov : o->as_array()) {
            overlay_models.push_back(model_of(at(ov, "model")));
            overlay_tints.push_back(at(ov, "tinted").as_bool());
        }
    }
    // The pointers are taken in a second pass, once overlay_models has its final size. Taken while
    // it was still growing, they could dangle after a reallocation. The vector must stay unchanged
    // until the drawing is done.
    std::vector<r::Overlay> overlays;
    for (std::size_t i = 0; i < overlay_models.size(); ++i) {
        overlays.push_back(r::Overlay{&overlay_models[i], overlay_tints[i]});
    }

    const std::string mode = at(*job, "mode").as_string();
    std::vector<std::uint8_t> png;
    if (mode == "scene") {
        const Value& c = at(*job, "camera");
        // The three vectors are passed on as the job gives them; nothing here normalises them or
        // makes them perpendicular.
        const r::ViewBasis basis{"",
                                 vec3(at(c, "right")),
                                 vec3(at(c, "up")),
                                 vec3(at(c, "toward")),
                                 at(c, "grid").as_bool(),
                                 at(c, "bed_line").as_bool()};
        const auto& off = at(c, "offset").as_array();
        // Width, height and scale are in render pixels, two to each pixel of the PNG along both
        // axes. An 80 x 60 camera gives a 40 x 30 picture.
        const r::Camera camera{basis,
                               vec3(at(c, "center")),
                               at(c, "scale").as_number(),
                               {off.at(0).as_number(), off.at(1).as_number()},
                               std::uint32_t(at(c, "width").as_uint()),
                               std::uint32_t(at(c, "height").as_uint())};
        std::optional<r::SectionCut> section;
        if (const Value* s = job->find("section")) {
            // This mode names the side of the plane to cut away, where the section of "view" has
            // only an axis and an offset.
            section = r::SectionCut{unsigned(at(*s, "axis").as_uint()),
                                    at(*s, "offset").as_number(), at(*s, "side").as_number()};
        }
        std::vector<bool> highlight;
        // Here the highlight is a list of flags by feature index; in "view" the same key holds one
        // text. Without the key the list stays empty and no border is drawn.
        if (const Value* h = job->find("highlight")) {
            for (const auto& f : h->as_array()) highlight.push_back(f.as_bool());
        }
        const r::Scene scene{section, highlight, model, overlays};
        const r::FloatImage image =
            r::render_scene(scene, camera, at(*job, "grid_step").as_number());
        // Integer division, so an odd size loses its last half pixel: 81 becomes 40.
        const std::uint32_t w = camera.width / 2, h = camera.height / 2;
        // Widening w first makes the product a size_t, so it cannot overflow 32 bits.
        std::vector<std::uint8_t> picture(std::size_t{w} * h * 3, 0);
        r::downsample_2x(image, w, h, picture, w, 0, 0);
        // Drawn after the reduction, so the letters are not halved with the scene and do not
        // appear in the float file.
        if (const Value* caption = job->find("caption")) {
            r::draw_caption(picture, w, 4, 4, caption->as_string());
        }
        png = r::encode_png(picture, w, h);
        // These are the full-size floats from before the reduction, three to a pixel: 80 x 60
        // gives 57600 bytes. They are copied straight from memory, so their byte order is the
        // host's. The other modes ignore this argument.
        if (argc > 3) write_file(argv[3], image.rgb.data(), image.rgb.size() * sizeof(float));
    } else if (mode == "thumbnail") {
        png = r::render_thumbnail(model, std::uint32_t(at(*job, "width").as_uint()),
                                  std::uint32_t(at(*job, "height").as_uint()));
    } else if (mode == "sheet") {
        const auto sheet = r::render_view_sheet(model);
        png = sheet.png;
        // The step is chosen by the renderer here, not by the job, so it goes to standard output
        // for the caller to read. Errors go to standard error and do not mix with it.
        std::cout << "grid_step " << sheet.grid_step << "\n";
    } else if (mode == "view") {
        r::ViewOptions options;
        // These four keys are required, although ViewOptions can be used without setting its size
        // or grid, as the threads test does. The keys after them are optional and leave the
        // options' own values in place.
        options.direction = vec3(at(*job, "direction"));
        options.width = at(*job, "width").as_uint();
        options.height = at(*job, "height").as_uint();
        options.grid = at(*job, "grid").as_bool();
        if (const Value* cs = job->find("captions")) {
            for (const auto& line : cs->as_array()) options.captions.push_back(line.as_string());
        }
        if (const Value* f = job->find("focus")) {
            options.focus = r::FocusBox{vec3(at(*f, "min")), vec3(at(*f, "max"))};
        }
        if (const Value* s = job->find("section")) {
            options.section =
                r::SectionPlane{unsigned(at(*s, "axis").as_uint()), at(*s, "offset").as_number()};
        }
        if (const Value* h = job->find("highlight")) options.highlight = h->as_string();
        options.overlays = overlays;
        const auto view = r::render_view(model, options);
        png = view.png;
        std::cout << "grid_step " << view.grid_step << "\n";
    } else {
        // Thrown before any output is written, so a wrong mode leaves no new picture behind.
        throw std::runtime_error("unknown mode " + mode);
    }
    // Shared by all modes and done last. In "scene" mode the float file is already written by now,
    // so a failure here can leave it without its PNG.
    write_file(argv[2], png.data(), png.size());
    return 0;
} catch (const std::exception& e) {
    std::cerr << "render-echo: " << e.what() << "\n";
    return 1;
}
