// The model's print objects as the printer fit sees them: each object's box is the union of its
// parts' boxes, listed in object order.
import type { PreparedModel } from "../../model/types";
import type { SizedObject } from "../../workbench/printers";

/** Each print object that has parts, with its name ("Object {n}" when it has none) and size. */
export function objectSizes(prepared: Pick<PreparedModel, "model" | "parts">): SizedObject[] {
  const boxes = new Map<number, { min: number[]; max: number[] }>();
  for (const part of prepared.parts) {
    const object = prepared.model.regions[part.region]?.object;
    if (object === undefined) continue;
    const box = boxes.get(object);
    if (!box) {
      boxes.set(object, { min: [...part.min], max: [...part.max] });
      continue;
    }
    for (let axis = 0; axis < 3; axis++) {
      box.min[axis] = Math.min(box.min[axis]!, part.min[axis]!);
      box.max[axis] = Math.max(box.max[axis]!, part.max[axis]!);
    }
  }
  return [...boxes.keys()]
    .sort((a, b) => a - b)
    .map((object) => {
      const { min, max } = boxes.get(object)!;
      const name = prepared.model.objects[object]?.name || `Object ${object + 1}`;
      return { name, size: [max[0]! - min[0]!, max[1]! - min[1]!, max[2]! - min[2]!] as const };
    });
}
