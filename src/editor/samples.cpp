// The built-in sample designs, each kept as the recipe document it is and read through the
// same gate as a recipe from the page, so a sample can never hold what a user's recipe could
// not.
#include "editor/samples.hpp"

#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace quillmere::editor {

namespace {

// Expressions repeated in the phone stand: the depth of its foot (the phone's lean plus the back
// rest's reach plus the lip) appears in the outline, the placement and the cable slot.
constexpr std::string_view phone_stand = R"json({
  "version": 3,
  "title": "Phone stand",
  "palette": [{"id": "blue", "name": "Blue", "color": "#3A6EA5", "material": "PLA"}],
  "parameters": [
    {"id": "width", "label": "Width", "value": 75, "min": 50, "max": 120, "step": 1},
    {"id": "angle", "label": "Phone angle", "value": 60, "min": 50, "max": 75, "step": 1},
    {"id": "phone", "label": "Phone thickness", "value": 11, "min": 6, "max": 16, "step": 0.5},
    {"id": "rest", "label": "Back rest length", "value": 85, "min": 50, "max": 130, "step": 1},
    {"id": "slot", "label": "Cable slot width", "value": 14, "min": 8, "max": 30, "step": 0.5}
  ],
  "features": [
    {"id": "stand", "name": "Stand", "op": "add",
     "at": [0, "-(phone / sin(angle) + rest * cos(angle) + 6 * sin(angle) + 18) / 2", 0],
     "rotate": [90, 0, 90],
     "shape": {"kind": "extrude", "height": "width", "outline": [
       [0, 0],
       ["phone / sin(angle) + rest * cos(angle) + 6 * sin(angle) + 18", 0],
       {"arc": {"center": ["phone / sin(angle) + rest * cos(angle) + 6 * sin(angle) + 15", 3],
                "radius": 3, "from": 0, "to": 90}},
       ["phone / sin(angle) + 10", 6],
       ["phone / sin(angle) + 10", "25 - 6 * cos(angle) + (4 - 6 * sin(angle)) * tan(angle)"],
       {"arc": {"center": ["phone / sin(angle) + 6 + rest * cos(angle) + 3 * sin(angle)",
                           "25 + rest * sin(angle) - 3 * cos(angle)"],
                "radius": 3, "from": "angle - 90", "to": "angle + 90"}},
       ["phone / sin(angle) + 6", 25],
       [5, 25],
       {"arc": {"center": [2.5, 32.5], "radius": 2.5, "from": 0, "to": 180}}
     ]}},
    {"id": "cable", "name": "Cable slot", "op": "cut",
     "at": [0, "(phone / sin(angle) + 4.5) / 2 - (phone / sin(angle) + rest * cos(angle) + 6 * sin(angle) + 18) / 2", 17.5],
     "shape": {"kind": "box", "size": ["slot", "phone / sin(angle) + 6.5", 37]}}
  ]
})json";

// The offsets treat a box as centred on its `at`. With the defaults the box spans x -85 to -5 and
// the lid 5 to 85. The cavity runs from z 2 to 42, leaving a floor one wall thick and passing the
// rim at 40 so that no skin closes the top. The lip is 75.6 by 55.6 for an opening of 76 by 56,
// sinks 0.5 into the 2.4 thick top to join it, and keeps a 1.6 rim around its hollow. The hollow's
// corner is 2.2 here; wall 4 with clearance 0.6 would give -0.2, so max holds it at 0.5.
constexpr std::string_view box_with_lid = R"json({
  "version": 3,
  "title": "Box with lid",
  "palette": [{"id": "yellow", "name": "Yellow", "color": "#E9B949", "material": "PLA"}],
  "parameters": [
    {"id": "width", "label": "Width", "value": 80, "min": 40, "max": 120, "step": 1},
    {"id": "depth", "label": "Depth", "value": 60, "min": 30, "max": 150, "step": 1},
    {"id": "height", "label": "Height", "value": 40, "min": 15, "max": 150, "step": 1},
    {"id": "wall", "label": "Wall", "value": 2, "min": 1.2, "max": 4, "step": 0.1},
    {"id": "fit", "label": "Lid clearance", "value": 0.2, "min": 0, "max": 0.6, "step": 0.05}
  ],
  "features": [
    {"id": "box", "name": "Box", "op": "add",
     "at": ["-(width / 2 + 5)", 0, "height / 2"],
     "shape": {"kind": "box", "size": ["width", "depth", "height"], "corners": 6,
               "edges": {"top": {"kind": "fillet", "size": 0.6}}}},
    {"id": "cavity", "name": "Inside", "op": "cut",
     "at": ["-(width / 2 + 5)", 0, "wall + height / 2"],
     "shape": {"kind": "box", "size": ["width - 2 * wall", "depth - 2 * wall", "height"],
               "corners": "6 - wall"}},
    {"id": "notch", "name": "Finger notch", "op": "cut",
     "at": ["-(width / 2 + 5)", "-depth / 2", "height"],
     "rotate": [90, 0, 0],
     "shape": {"kind": "cylinder", "radius": 8, "height": "2 * wall + 2"}},
    {"id": "lid", "name": "Lid", "op": "add", "object": true,
     "at": ["width / 2 + 5", 0, 0],
     "shape": {"kind": "group", "features": [
       {"id": "top", "name": "Top", "op": "add",
        "at": [0, 0, 1.2],
        "shape": {"kind": "box", "size": ["width", "depth", 2.4], "corners": 6,
                  "edges": {"top": {"kind": "fillet", "size": 0.6}}}},
       {"id": "lip", "name": "Lip", "op": "add",
        "at": [0, 0, 5.15],
        "shape": {"kind": "box",
                  "size": ["width - 2 * wall - 2 * fit", "depth - 2 * wall - 2 * fit", 6.5],
                  "corners": "6 - wall - fit"}},
       {"id": "hollow", "op": "cut",
        "at": [0, 0, 5.9],
        "shape": {"kind": "box",
                  "size": ["width - 2 * wall - 2 * fit - 3.2",
                           "depth - 2 * wall - 2 * fit - 3.2", 7],
                  "corners": "max(0.5, 4.4 - wall - fit)"}}
     ]}}
  ]
})json";

// The outline is one closed loop: outer curve, front tip, inner curve run backwards from 360 to
// 180, then the top of the back plate, with straight runs between the arcs. By default both large
// arcs centre on (17, 17) with radii 17 and 11, which leaves the thickness of 6. The first screw
// hole is at outline height 42, 10 above the tip. The step of 23 puts the second at 65, and its
// terms cancel so that it stays 10 below the top at any size. The hole's straight sides touch its
// circle at 40 and 140 degrees, hence the point at radius / cos(50).
constexpr std::string_view wall_hook = R"json({
  "version": 3,
  "title": "Wall hook",
  "palette": [{"id": "green", "name": "Green", "color": "#4C9A6A", "material": "PLA"}],
  "parameters": [
    {"id": "width", "label": "Width", "value": 20, "min": 12, "max": 40, "step": 1},
    {"id": "height", "label": "Height", "value": 75, "min": 70, "max": 140, "step": 1},
    {"id": "opening", "label": "Opening", "value": 22, "min": 12, "max": 30, "step": 1},
    {"id": "thickness", "label": "Thickness", "value": 6, "min": 4, "max": 8, "step": 0.5},
    {"id": "screw", "label": "Screw hole diameter", "value": 4.5, "min": 3, "max": 6, "step": 0.1}
  ],
  "features": [
    {"id": "hook", "name": "Hook", "op": "add",
     "at": ["-(opening / 2 + thickness)", "-height / 2", "width / 2"],
     "shape": {"kind": "extrude", "height": "width",
               "edges": {"top": {"kind": "fillet", "size": 1}}, "outline": [
       {"arc": {"center": ["opening / 2 + thickness", "opening / 2 + thickness"],
                "radius": "opening / 2 + thickness", "from": 180, "to": 360}},
       {"arc": {"center": ["opening + 1.5 * thickness", "opening / 2 + thickness + 12"],
                "radius": "thickness / 2", "from": 0, "to": 180}},
       {"arc": {"center": ["opening / 2 + thickness", "opening / 2 + thickness"],
                "radius": "opening / 2", "from": 360, "to": 180}},
       {"arc": {"center": ["thickness / 2", "height - thickness / 2"],
                "radius": "thickness / 2", "from": 0, "to": 180}}
     ]}},
    {"id": "screws", "name": "Screw holes", "op": "cut",
     "at": ["thickness / 2 - (opening / 2 + thickness)",
            "opening / 2 + thickness * 1.5 + 22 - height / 2", "width / 2"],
     "rotate": [90, 0, 90],
     "pattern": {"kind": "linear", "count": 2,
                 "step": [0, "height - opening / 2 - thickness * 1.5 - 32", 0]},
     "shape": {"kind": "extrude", "height": "thickness + 2", "outline": [
       {"arc": {"center": [0, 0], "radius": "screw / 2", "from": 140, "to": 400}},
       [0, "screw / 2 / cos(50)"]
     ]}}
  ]
})json";

// With the defaults the outer wall leans from radius 32.4 to 41, then widens to 45 at 50 degrees
// below the rim. The inner wall repeats that lean less the wall: at height 3 the radii are about
// 32.8 and 30.4. A change to the lean must therefore reach the inner points too. The drain holes
// run from -1 to 4 and so clear the floor of 3 on both sides. The saucer's feet start 0.5 inside
// its floor of 2, rise 2 above it, and begin 30 degrees round from the drains so as not to block
// them. Pot and saucer both stay 4 away from x = 0 at any diameter.
constexpr std::string_view plant_pot = R"json({
  "version": 3,
  "title": "Plant pot",
  "palette": [{"id": "terracotta", "name": "Terracotta", "color": "#C8693D", "material": "PLA"}],
  "parameters": [
    {"id": "diameter", "label": "Top diameter", "value": 90, "min": 60, "max": 120, "step": 1},
    {"id": "height", "label": "Height", "value": 80, "min": 50, "max": 160, "step": 1},
    {"id": "wall", "label": "Wall", "value": 2.4, "min": 1.2, "max": 5, "step": 0.2},
    {"id": "drain", "label": "Drain hole diameter", "value": 6, "min": 3, "max": 10, "step": 0.5}
  ],
  "features": [
    {"id": "pot", "name": "Pot", "op": "add",
     "at": ["-(diameter / 2 + 4)", 0, 0],
     "shape": {"kind": "group", "features": [
       {"id": "body", "name": "Body", "op": "add",
        "shape": {"kind": "revolve", "segments": 120, "profile": [
          [0, 0],
          ["0.36 * diameter", 0],
          ["diameter / 2 - 4", "height - 10 - 4 * tan(50)"],
          ["diameter / 2", "height - 10"],
          {"arc": {"center": ["diameter / 2 - 1.5", "height - 1.5"], "radius": 1.5,
                   "from": 0, "to": 90}},
          {"arc": {"center": ["0.36 * diameter + (0.14 * diameter - 4) * height / (height - 10 - 4 * tan(50)) - wall + 1.2",
                              "height - 1.2"],
                   "radius": 1.2, "from": 90, "to": 180}},
          ["0.36 * diameter + (0.14 * diameter - 4) * 3 / (height - 10 - 4 * tan(50)) - wall", 3],
          [0, 3]
        ]}},
       {"id": "drains", "name": "Drain holes", "op": "cut",
        "at": ["0.2 * diameter", 0, 1.5],
        "pattern": {"kind": "polar", "count": 6},
        "shape": {"kind": "cylinder", "radius": "drain / 2", "height": 5}},
       {"id": "middle", "name": "Middle drain hole", "op": "cut",
        "at": [0, 0, 1.5],
        "shape": {"kind": "cylinder", "radius": "drain / 2", "height": 5}}
     ]}},
    {"id": "saucer", "name": "Saucer", "op": "add", "object": true,
     "at": ["0.36 * diameter + 15", 0, 0],
     "shape": {"kind": "group", "features": [
       {"id": "dish", "name": "Dish", "op": "add",
        "shape": {"kind": "revolve", "segments": 120, "profile": [
          [0, 0],
          ["0.36 * diameter + 7", 0],
          ["0.36 * diameter + 11", 14],
          ["0.36 * diameter + 9", 14],
          ["0.36 * diameter + 5.57", 2],
          [0, 2]
        ]}},
       {"id": "feet", "name": "Feet", "op": "add",
        "at": ["0.27 * diameter * cos(30)", "0.27 * diameter * sin(30)", 2.75],
        "pattern": {"kind": "polar", "count": 6},
        "shape": {"kind": "cylinder", "radius": 2.5, "height": 2.5}}
     ]}}
  ]
})json";

// Both members are views of string literals, which live as long as the program, so the table owns
// and copies nothing. Anything stored here must have the same lifetime.
struct StoredSample {
    std::string_view id;
    std::string_view document;
};

// The ids are written out again in sample_ids, and nothing ties the two lists together. A new
// sample goes into both: listed only there, it would be offered and then answered with "Unknown
// sample."; listed only here, it could be read but would not be offered.
constexpr StoredSample stored[] = {
    {"phone-stand", phone_stand},
    {"box-with-lid", box_with_lid},
    {"wall-hook", wall_hook},
    {"plant-pot", plant_pot},
};

}  // namespace

std::span<const std::string_view> sample_ids() {
    // Static, because the returned span only points at the array; a plain local would be gone when
    // the caller reads it.
    static constexpr std::string_view ids[] = {"phone-stand", "box-with-lid", "wall-hook",
                                               "plant-pot"};
    return ids;
}

// Walks the short table and returns from the first entry whose id matches. The caller gets a
// recipe of its own, so resizing it leaves the stored text as it was.
std::expected<recipe::Recipe, std::string> sample_recipe(std::string_view id) {
    for (const auto& sample : stored) {
        if (sample.id != id) continue;
        auto document = tl::json::parse(sample.document);
        // A slip in the stored JSON comes back as an error sentence with its position, not as an
        // unknown sample, so the two cases stay distinguishable.
        if (!document) return std::unexpected(document.error().with_position());
        // The validator's result is passed on unchanged, including its error. A stored sample that
        // breaks a recipe rule therefore fails when it is picked, not at start-up.
        return recipe::parse_recipe(*document);
    }
    // Reached only when no id matched; an empty id ends here as well, since no entry has one.
    return std::unexpected(std::string(unknown_sample_sentence));
}

}  // namespace quillmere::editor
