// The library's mechanical parts and templates, in catalogue order.
import { suggestColor } from "./filament";
import {
  ISO_FASTENERS,
  BEARINGS,
  addLabel,
  group,
  hexR,
  item,
  part,
  r3,
  sizes,
  threadHint,
  type LibraryItem,
} from "./library-items";
import { newId } from "./tree";
import { effectivePalette, type Feature, type Filament } from "./types";

export const PART_ITEMS: readonly LibraryItem[] = [
  item({
    id: "gear",
    name: "Gear",
    category: "mechanical",
    hint: "A spur gear with 20 teeth",
    keywords: "gear cog teeth spur helical wheel",
    variants: [
      { id: "spur", name: "Spur" },
      { id: "helical", name: "Helical" },
    ],
    variant: "spur",
    label: (v) => addLabel(v === "helical" ? "Helical gear" : "Gear"),
    make: ({ variant, name }) => ({
      features: [
        part(
          "gear",
          name,
          "add",
          {
            kind: "gear",
            teeth: 20,
            module: 1.5,
            thickness: 5,
            bore: 5,
            ...(variant === "helical" ? { helix: 20 } : {}),
          },
          { at: [0, 0, 2.5] },
        ),
      ],
    }),
  }),
  item({
    id: "threaded-rod",
    name: "Threaded rod",
    category: "mechanical",
    hint: "A rod with a metric thread, 20 mm long",
    keywords: "thread rod screw bolt stud metric",
    variants: sizes(["M3", "M4", "M5", "M6", "M8", "M10"], threadHint),
    variant: "M6",
    make: ({ variant, name }) => ({
      features: [
        part(
          "threaded_rod",
          name,
          "add",
          { kind: "thread", diameter: ISO_FASTENERS[variant ?? "M6"]![0], length: 20 },
          { at: [0, 0, 10] },
        ),
      ],
    }),
  }),
  item({
    id: "bolt",
    name: "Bolt",
    category: "mechanical",
    hint: "A hex-head bolt with a metric thread",
    keywords: "bolt screw hex head fastener metric",
    variants: sizes(["M3", "M4", "M5", "M6", "M8", "M10"], threadHint),
    variant: "M6",
    make: ({ variant, name }) => {
      const [d, s, , k] = ISO_FASTENERS[variant ?? "M6"]!;
      return {
        features: [
          group("bolt", name, "add", [
            part(
              "head",
              undefined,
              "add",
              { kind: "polygon", sides: 6, radius: hexR(s), height: k },
              { at: [0, 0, r3(k / 2)] },
            ),
            part(
              "shank",
              undefined,
              "add",
              { kind: "thread", diameter: d, length: 20 },
              { at: [0, 0, r3(k - 0.5 + 10)] },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "nut",
    name: "Nut",
    category: "mechanical",
    hint: "A hex nut with a metric thread",
    keywords: "nut hex fastener metric thread",
    variants: sizes(["M3", "M4", "M5", "M6", "M8", "M10"], threadHint),
    variant: "M6",
    make: ({ variant, name }) => {
      const [d, s, m] = ISO_FASTENERS[variant ?? "M6"]!;
      return {
        features: [
          group(
            "nut",
            name,
            "add",
            [
              part("body", undefined, "add", { kind: "polygon", sides: 6, radius: hexR(s), height: m }),
              part("tap", undefined, "cut", { kind: "thread", diameter: d, length: m, internal: true }),
            ],
            { at: [0, 0, r3(m / 2)] },
          ),
        ],
      };
    },
  }),
  item({
    id: "spring",
    name: "Spring",
    category: "mechanical",
    hint: "A coil spring with six turns",
    keywords: "spring coil helix compression",
    make: ({ name }) => ({
      features: [
        part(
          "spring",
          name,
          "add",
          { kind: "spring", radius: 6, wire: 1.5, pitch: 4, turns: 6 },
          { at: [0, 0, 10.75] },
        ),
      ],
    }),
  }),
  item({
    id: "hinge",
    name: "Hinge",
    category: "mechanical",
    hint: "Two leaves and a pin, printed apart",
    keywords: "hinge pivot door lid leaf pin joint",
    bed: true,
    make: () => {
      const turned = { rotate: [0, 90, 0] };
      const pinHole = part(
        "pin_hole",
        undefined,
        "cut",
        { kind: "cylinder", radius: 1.75, height: 32 },
        { at: [0, 0, 3.5], ...turned },
      );
      return {
        features: [
          group(
            "hinge_leaf",
            "Hinge leaf A",
            "add",
            [
              part("plate", undefined, "add", { kind: "box", size: [30, 18, 3] }, { at: [0, -9, 1.5] }),
              part("gap", undefined, "cut", { kind: "box", size: [9.6, 4.5, 8] }, { at: [0, -1.65, 3] }),
              part(
                "knuckles",
                undefined,
                "add",
                { kind: "cylinder", radius: 3.5, height: 10 },
                { at: [10, 0, 3.5], ...turned, mirror: ["x"] },
              ),
              pinHole,
            ],
            { object: true },
          ),
          group(
            "hinge_leaf",
            "Hinge leaf B",
            "add",
            [
              part("plate", undefined, "add", { kind: "box", size: [30, 18, 3] }, { at: [0, 9, 1.5] }),
              part(
                "gaps",
                undefined,
                "cut",
                { kind: "box", size: [10.6, 4.5, 8] },
                { at: [10.1, 1.65, 3], mirror: ["x"] },
              ),
              part(
                "knuckle",
                undefined,
                "add",
                { kind: "cylinder", radius: 3.5, height: 9.2 },
                { at: [0, 0, 3.5], ...turned },
              ),
              pinHole,
            ],
            { object: true, at: [0, 12, 0] },
          ),
          group(
            "hinge_pin",
            "Hinge pin",
            "add",
            [
              part("head", undefined, "add", { kind: "cylinder", radius: 2.6, height: 1.5 }, { at: [0, 0, 0.75] }),
              part("shank", undefined, "add", { kind: "cylinder", radius: 1.5, height: 30.5 }, { at: [0, 0, 16.25] }),
            ],
            { object: true, at: [24, 12, 0] },
          ),
        ],
      };
    },
  }),
  item({
    id: "knob",
    name: "Knob",
    category: "mechanical",
    hint: "A grip knob for a D-shaped shaft",
    keywords: "knob dial handle grip shaft potentiometer",
    make: ({ name }) => ({
      features: [
        group("knob", name, "add", [
          part("body", undefined, "add", {
            kind: "revolve",
            profile: [
              [0, 0],
              [12, 0],
              [12, 10],
              [10.5, 12],
              [0, 12],
            ],
          }),
          part(
            "grip",
            undefined,
            "cut",
            { kind: "cylinder", radius: 1.4, height: 14 },
            { at: [12.4, 0, 6], pattern: { kind: "polar", count: 18 } },
          ),
          part("bore", undefined, "cut", { kind: "cylinder", radius: 3.15, height: 10 }, { at: [0, 0, 4] }),
          part("flat", undefined, "add", { kind: "box", size: [6.6, 1.7, 9] }, { at: [0, 2.45, 4.5] }),
          part("marker", undefined, "cut", { kind: "box", size: [1.2, 7, 1.2] }, { at: [0, 7, 12] }),
        ]),
      ],
    }),
  }),
  item({
    id: "bearing-seat",
    name: "Bearing seat",
    category: "mechanical",
    hint: "A pocket that holds a ball bearing",
    keywords: "bearing seat pocket ball skate 608",
    hole: true,
    variants: sizes(Object.keys(BEARINGS)),
    variant: "608",
    label: (v) => addLabel(`${v ?? "608"} bearing seat`),
    make: ({ variant, depth, name }) => {
      const [od, width, bore] = BEARINGS[variant ?? "608"]!;
      return {
        features: [
          group("bearing_seat", name, "cut", [
            part(
              "pocket",
              undefined,
              "add",
              { kind: "cylinder", radius: r3((od + 0.15) / 2), height: width + 1 },
              { at: [0, 0, r3((1 - width) / 2)] },
            ),
            part(
              "clearance",
              undefined,
              "add",
              { kind: "cylinder", radius: r3((bore + 4) / 2), height: r3(depth + 2) },
              { at: [0, 0, r3(-depth / 2)] },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "lidded-box",
    name: "Box with lid",
    category: "templates",
    hint: "A box and its lid, sized by the inside",
    keywords: "container storage case enclosure lid box",
    base: "container",
    variants: [
      { id: "plain", name: "Push-fit lid", hint: "The lid’s lip fits inside the box" },
      { id: "screws", name: "M3 screw posts", hint: "Four posts for M3 self-tapping screws; the lid screws down" },
    ],
    variant: "plain",
    dimensions: [
      ["x", "inner width", 60, 20, 250, 1],
      ["y", "inner depth", 40, 20, 250, 1],
      ["z", "inner height", 30, 5, 250, 1],
      ["wall", "wall", 2, 0.8, 6, 0.2],
      ["gap", "lid clearance", 0.3, 0, 1, 0.05],
    ],
    make: ({ variant, prefix, name }) => {
      const [x, y, z, wall, gap] = ["x", "y", "z", "wall", "gap"].map((s) => `${prefix}_${s}`);
      const screws = variant === "screws";
      const box = (size: string[]) => ({ kind: "box", size });
      const xy: Partial<Feature> = { mirror: ["x", "y"] };
      const body = group("container", name, "add", [
        part("shell", undefined, "add", box([`${x} + 2*${wall}`, `${y} + 2*${wall}`, `${z} + ${wall}`]), {
          at: [0, 0, `(${z} + ${wall}) / 2`],
        }),
        part("cavity", undefined, "cut", box([x!, y!, `${z} + 1`]), { at: [0, 0, `${wall} + (${z} + 1) / 2`] }),
        ...(screws
          ? [
              part(
                "posts",
                undefined,
                "add",
                { kind: "cylinder", radius: 3.5, height: z },
                { at: [`${x}/2 - 3`, `${y}/2 - 3`, `${wall} + ${z}/2`], ...xy },
              ),
              part(
                "pilots",
                undefined,
                "cut",
                { kind: "cylinder", radius: 1.25, height: `min(10, ${z}) + 1` },
                { at: [`${x}/2 - 3`, `${y}/2 - 3`, `${wall} + ${z} - min(10, ${z})/2 + 0.5`], ...xy },
              ),
            ]
          : []),
      ]);
      const lidParts = screws
        ? [
            part("plate", undefined, "add", box([`${x} + 2*${wall}`, `${y} + 2*${wall}`, wall!]), {
              at: [0, 0, `${wall}/2`],
            }),
            part(
              "holes",
              undefined,
              "cut",
              { kind: "cylinder", radius: 1.7, height: `${wall} + 2` },
              { at: [`${x}/2 - 3`, `${y}/2 - 3`, `${wall}/2`], ...xy },
            ),
          ]
        : [
            part("lip", undefined, "add", box([`${x} - 2*${gap}`, `${y} - 2*${gap}`, "4"]), {
              at: [0, 0, `${wall} + 2`],
            }),
            part("hollow", undefined, "cut", box([`${x} - 2*${gap} - 2*${wall}`, `${y} - 2*${gap} - 2*${wall}`, "6"]), {
              at: [0, 0, `${wall} + 2.5`],
            }),
            part("plate", undefined, "add", box([`${x} + 2*${wall}`, `${y} + 2*${wall}`, wall!]), {
              at: [0, 0, `${wall}/2`],
            }),
          ];
      const lid = group("lid", `${name} lid`, "add", lidParts, { object: true, at: [`${x} + 2*${wall} + 10`, 0, 0] });
      return { features: [body, lid] };
    },
  }),
  item({
    id: "phone-stand",
    name: "Phone stand",
    category: "templates",
    hint: "A stand that holds a phone at an angle",
    keywords: "phone stand holder dock tablet",
    dimensions: [
      ["width", "width", 70, 40, 200, 1],
      ["slot", "slot", 12, 6, 24, 0.5],
      ["angle", "angle", 70, 55, 80, 1],
    ],
    make: ({ prefix, name }) => {
      const [w, slot, angle] = ["width", "slot", "angle"].map((s) => `${prefix}_${s}`);
      const P = (t: number) => [
        `${slot} - 39 + 6*sin(${angle}) + ${t}*cos(${angle})`,
        `5 - 6*cos(${angle}) + ${t}*sin(${angle})`,
      ];
      return {
        features: [
          group("phone_stand", name, "add", [
            part(
              "body",
              undefined,
              "add",
              {
                kind: "extrude",
                height: w,
                outline: [
                  [-45, 0],
                  [`${slot} + 18`, 0],
                  [`${slot} + 18`, 5],
                  P(50),
                  P(90),
                  [`${slot} - 39 + 90*cos(${angle})`, `5 + 90*sin(${angle})`],
                  [`${slot} - 39`, 5],
                  [-39, 5],
                  [-39, 14],
                  [-45, 14],
                ],
              },
              { rotate: [90, 0, 90] },
            ),
            part("cable", undefined, "cut", { kind: "box", size: [12, 10, 12] }, { at: [0, -42, 11] }),
          ]),
        ],
      };
    },
  }),
  item({
    id: "cable-clip",
    name: "Cable clip",
    category: "templates",
    hint: "A clip that screws down and holds a cable",
    keywords: "cable clip wire holder organiser cord",
    dimensions: [["d", "cable diameter", 6, 2, 20, 0.5]],
    make: ({ prefix, name }) => {
      const d = `${prefix}_d`;
      const c = ["0", `2.2 + ${d}/2`];
      return {
        features: [
          group("cable_clip", name, "add", [
            part("base", undefined, "add", { kind: "box", size: [`${d} + 14`, 8, 2] }, { at: [5, 0, 1] }),
            part(
              "ring",
              undefined,
              "add",
              {
                kind: "extrude",
                height: 8,
                outline: [
                  { arc: { center: c, radius: `${d}/2 + 2`, from: 145, to: 395 } },
                  { arc: { center: c, radius: `${d}/2 + 0.2`, from: 395, to: 145 } },
                ],
              },
              { rotate: [90, 0, 0] },
            ),
            part("screw", undefined, "cut", { kind: "cylinder", radius: 1.7, height: 4 }, { at: [`${d}/2 + 7`, 0, 1] }),
          ]),
        ],
      };
    },
  }),
  item({
    id: "keychain-tag",
    name: "Keychain tag",
    category: "templates",
    hint: "A tag with a name and a ring hole",
    keywords: "keychain key tag name label fob",
    dimensions: [["length", "length", 50, 45, 120, 1]],
    make: ({ prefix, name, recipe }) => {
      const l = `${prefix}_length`;
      const palette = effectivePalette(recipe);
      return {
        features: [
          group("keychain_tag", name, "add", [
            part(
              "plate",
              undefined,
              "add",
              {
                kind: "extrude",
                height: 3,
                outline: [
                  { arc: { center: [`${l}/2 - 4`, -5], radius: 4, from: -90, to: 0 } },
                  { arc: { center: [`${l}/2 - 4`, 5], radius: 4, from: 0, to: 90 } },
                  { arc: { center: [`4 - ${l}/2`, 5], radius: 4, from: 90, to: 180 } },
                  { arc: { center: [`4 - ${l}/2`, -5], radius: 4, from: 180, to: 270 } },
                ],
              },
              { at: [0, 0, 1.5] },
            ),
            part(
              "ring",
              undefined,
              "cut",
              { kind: "cylinder", radius: 2.5, height: 5 },
              { at: [`7 - ${l}/2`, 0, 1.5] },
            ),
            part(
              "name",
              undefined,
              "add",
              { kind: "text", text: "NAME", size: 8, depth: 1, font: "rounded" },
              {
                at: [4, 0, 3.5],
                ...(palette.length >= 2 ? { color: palette[1]!.id } : {}),
              },
            ),
          ]),
        ],
      };
    },
  }),
  item({
    id: "coaster",
    name: "Coaster",
    category: "templates",
    hint: "A round coaster with a star inlay",
    keywords: "coaster drink mat cup pad",
    dimensions: [["d", "diameter", 90, 60, 150, 1]],
    make: ({ prefix, name, recipe }) => {
      const d = `${prefix}_d`;
      const palette = effectivePalette(recipe);
      let color = palette[1]?.id;
      let added: Filament[] | undefined;
      if (!color) {
        const pick = suggestColor(palette);
        color = newId(new Set(palette.map((f) => f.id)), pick.name);
        added = [{ id: color, name: pick.name, color: pick.color, material: pick.material }];
      }
      return {
        features: [
          group("coaster", name, "add", [
            part("disc", undefined, "add", {
              kind: "revolve",
              profile: [
                [0, 0],
                [`${d}/2 - 1`, 0],
                [`${d}/2`, 1],
                [`${d}/2`, 3.4],
                [`${d}/2 - 0.6`, 4],
                [0, 4],
              ],
            }),
            part(
              "inlay",
              undefined,
              "paint",
              { kind: "star", points: 8, outer: `${d}/3`, inner: `${d}/6.4`, height: 2 },
              { at: [0, 0, 4], color },
            ),
          ]),
        ],
        ...(added ? { palette: added } : {}),
      };
    },
  }),
  item({
    id: "plant-pot",
    name: "Plant pot",
    category: "templates",
    hint: "A tapered pot with drain holes",
    keywords: "plant pot planter flower vase cup",
    dimensions: [
      ["d", "top diameter", 80, 40, 200, 1],
      ["h", "height", 70, 30, 200, 1],
      ["wall", "wall", 2.4, 1.2, 6, 0.2],
    ],
    make: ({ prefix, name }) => {
      const [d, h, wall] = ["d", "h", "wall"].map((s) => `${prefix}_${s}`);
      return {
        features: [
          group("plant_pot", name, "add", [
            part(
              "outside",
              undefined,
              "add",
              { kind: "cone", r1: `0.375*${d}`, r2: `${d}/2`, height: h },
              { at: [0, 0, `${h}/2`] },
            ),
            part(
              "inside",
              undefined,
              "cut",
              {
                kind: "cone",
                r1: `0.375*${d} + 0.375*${d}/${h} - ${wall}`,
                r2: `${d}/2 + 0.125*${d}/${h} - ${wall}`,
                height: `${h} - 2`,
              },
              { at: [0, 0, `(${h} + 4)/2`] },
            ),
            part(
              "drain",
              undefined,
              "cut",
              { kind: "cylinder", radius: 3, height: 5 },
              { at: [`0.22*${d}`, 0, 1.5], pattern: { kind: "polar", count: 6 } },
            ),
            part("drain_center", undefined, "cut", { kind: "cylinder", radius: 3, height: 5 }, { at: [0, 0, 1.5] }),
          ]),
        ],
      };
    },
  }),
];
