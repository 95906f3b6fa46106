// Reads model documents ("TL02", and the single-mesh "TL01") with the same checks and sentences
// as the back end, so that a document the page accepts is one the back end would accept too.
// Arrays are views into the given bytes wherever alignment allows, so decoding copies nothing
// on a little-endian host.
import { NO_ENTRY, type DecodedModel, type DecodedRegion, type Filament } from "./types";

export const MAX_DOCUMENT_BYTES = 27_056_780;
export const MAX_HEADER_BYTES = 1_048_576;
export const MAX_VERTICES = 1_500_000;
export const MAX_TRIANGLES = 500_000;
export const MAX_REGIONS = 1024;
export const MAX_FILAMENTS = 32;
export const MAX_OBJECTS = 64;
export const MAX_FEATURES = 4096;
const MAX_COORDINATE = 20000;

/** A failure whose message is the user's sentence. */
export class ModelError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ModelError";
  }
}

const fail = (message: string): never => {
  throw new ModelError(message);
};

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

function magicOf(bytes: Uint8Array): string {
  return String.fromCharCode(...bytes.subarray(0, 4));
}

/** Decodes and validates a model document, throwing the user's sentence on any failure. */
export function decodeModel(input: ArrayBuffer | Uint8Array): DecodedModel {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes.length > MAX_DOCUMENT_BYTES) fail("The model is too large.");
  const magic = bytes.length >= 4 ? magicOf(bytes) : "";
  if (magic === "TL01") return decodeSingleMesh(bytes);
  if (magic !== "TL02" || bytes.length < 8) fail("Unrecognized model data.");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const headerLength = view.getUint32(4, true);
  if (headerLength > MAX_HEADER_BYTES || 8 + headerLength > bytes.length) fail("The model header is damaged.");

  let header: Header;
  try {
    const text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes.subarray(8, 8 + headerLength));
    header = readHeader(JSON.parse(text));
  } catch (error) {
    throw new ModelError(`The model header is damaged: ${error instanceof Error ? error.message : String(error)}`);
  }

  if (header.regions.length === 0 || header.regions.length > MAX_REGIONS) {
    fail("The model has no geometry or too many regions.");
  }
  let vertices = 0;
  let triangles = 0;
  for (const r of header.regions) {
    vertices += r.vertices;
    triangles += r.triangles;
  }
  if (vertices > MAX_VERTICES || triangles > MAX_TRIANGLES) {
    fail("The model has more than 500000 triangles or 1500000 vertices.");
  }

  let cursor = align4(8 + headerLength);
  const take = (length: number) => {
    if (cursor + length > bytes.length) fail("The model data is incomplete.");
    const at = cursor;
    cursor += length;
    return at;
  };
  const regions: DecodedRegion[] = header.regions.map((r) => {
    const positions = floats(bytes, take(12 * r.vertices), 3 * r.vertices);
    const indices = uints(bytes, take(12 * r.triangles), 3 * r.triangles);
    const features = shorts(bytes, take(2 * r.triangles), r.triangles);
    take(align4(cursor) - cursor);
    const region: DecodedRegion = { object: r.object, filament: r.filament, positions, indices, features };
    if (r.paint) {
      region.paint = shorts(bytes, take(2 * r.triangles), r.triangles);
      take(align4(cursor) - cursor);
    }
    return region;
  });
  if (cursor !== bytes.length) fail("The model data has unexpected trailing bytes.");

  const model: DecodedModel = {
    palette: header.palette,
    objects: header.objects,
    features: header.features,
    regions,
  };
  validateModel(model);
  return model;
}

function decodeSingleMesh(bytes: Uint8Array): DecodedModel {
  if (bytes.length < 12) fail("Unrecognized model mesh.");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const v = view.getUint32(4, true);
  const t = view.getUint32(8, true);
  if (v < 4 || v > MAX_VERTICES || t < 4 || t > MAX_TRIANGLES || bytes.length !== 12 + 12 * (v + t)) {
    fail("Invalid mesh counts.");
  }
  const positions = floats(bytes, 12, 3 * v);
  const indices = uints(bytes, 12 + 12 * v, 3 * t);
  checkMesh(positions, indices);
  return {
    palette: [{ id: "main", name: "Main", color: "#D28F61" }],
    objects: [{ name: "Model" }],
    features: [],
    regions: [{ object: 0, filament: 0, positions, indices, features: new Uint16Array(t).fill(NO_ENTRY) }],
  };
}

const align4 = (n: number) => (n + 3) & ~3;

function floats(bytes: Uint8Array, at: number, count: number): Float32Array {
  const offset = bytes.byteOffset + at;
  if (LITTLE_ENDIAN && offset % 4 === 0) return new Float32Array(bytes.buffer, offset, count);
  const view = new DataView(bytes.buffer, offset, count * 4);
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) out[i] = view.getFloat32(4 * i, true);
  return out;
}

function uints(bytes: Uint8Array, at: number, count: number): Uint32Array {
  const offset = bytes.byteOffset + at;
  if (LITTLE_ENDIAN && offset % 4 === 0) return new Uint32Array(bytes.buffer, offset, count);
  const view = new DataView(bytes.buffer, offset, count * 4);
  const out = new Uint32Array(count);
  for (let i = 0; i < count; i++) out[i] = view.getUint32(4 * i, true);
  return out;
}

function shorts(bytes: Uint8Array, at: number, count: number): Uint16Array {
  const offset = bytes.byteOffset + at;
  if (LITTLE_ENDIAN && offset % 2 === 0) return new Uint16Array(bytes.buffer, offset, count);
  const view = new DataView(bytes.buffer, offset, count * 2);
  const out = new Uint16Array(count);
  for (let i = 0; i < count; i++) out[i] = view.getUint16(2 * i, true);
  return out;
}

// ---- header -------------------------------------------------------------------------------

interface RegionHeader {
  object: number;
  filament: number;
  vertices: number;
  triangles: number;
  paint: boolean;
}

interface Header {
  palette: Filament[];
  objects: { name: string }[];
  features: string[];
  regions: RegionHeader[];
}

type Json = Record<string, unknown>;

/** How a wrong value is named in the header reader's sentences. */
function kindOf(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "a list";
  return typeof value;
}

function object(value: unknown, what: string): Json {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`${what} should be an object, not ${kindOf(value)}`);
  }
  return value as Json;
}

function list(record: Json, key: string): unknown[] {
  if (!(key in record)) throw new Error(`missing field \`${key}\``);
  const value = record[key];
  if (!Array.isArray(value)) throw new Error(`\`${key}\` should be a list, not ${kindOf(value)}`);
  return value;
}

function text(record: Json, key: string): string {
  if (!(key in record)) throw new Error(`missing field \`${key}\``);
  const value = record[key];
  if (typeof value !== "string") throw new Error(`\`${key}\` should be text, not ${kindOf(value)}`);
  return value;
}

function whole(record: Json, key: string, max: number): number {
  const value = record[key];
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > max) {
    throw new Error(`\`${key}\` should be a whole number from 0 to ${max}`);
  }
  return value;
}

function readHeader(value: unknown): Header {
  const header = object(value, "the header");
  const palette = list(header, "palette").map((entry) => {
    const f = object(entry, "a filament");
    const filament: Filament = { id: text(f, "id"), name: text(f, "name"), color: text(f, "color") };
    if (f.material !== undefined && f.material !== null) filament.material = text(f, "material");
    return filament;
  });
  const objects = list(header, "objects").map((entry) => ({ name: text(object(entry, "an object"), "name") }));
  const features =
    header.features === undefined
      ? []
      : list(header, "features").map((entry) => {
          if (typeof entry !== "string") throw new Error(`\`features\` should be text, not ${kindOf(entry)}`);
          return entry;
        });
  const regions = list(header, "regions").map((entry) => {
    const r = object(entry, "a region");
    const paint = r.paint;
    if (paint !== undefined && typeof paint !== "boolean") {
      throw new Error(`\`paint\` should be true or false, not ${kindOf(paint)}`);
    }
    return {
      object: whole(r, "object", 65535),
      filament: whole(r, "filament", 65535),
      vertices: whole(r, "vertices", 4294967295),
      triangles: whole(r, "triangles", 4294967295),
      paint: paint === true,
    };
  });
  return { palette, objects, features, regions };
}

// ---- checks -------------------------------------------------------------------------------

/** The mesh check of a region or a single mesh. */
export function checkMesh(positions: Float32Array, indices: Uint32Array): void {
  const v = positions.length / 3;
  const t = indices.length / 3;
  if (v > MAX_VERTICES || t > MAX_TRIANGLES) fail("The mesh has more than 500000 triangles or 1500000 vertices.");
  for (let i = 0; i < positions.length; i++) {
    if (!(Math.abs(positions[i]) <= MAX_COORDINATE)) fail("The mesh has an invalid coordinate.");
  }
  for (let i = 0; i < indices.length; i += 3) {
    const a = indices[i];
    const b = indices[i + 1];
    const c = indices[i + 2];
    if (a >= v || b >= v || c >= v || a === b || b === c || a === c) fail("The mesh has an invalid triangle.");
  }
}

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** Every limit and reference of a decoded model; throws the first failure's sentence. */
export function validateModel(model: DecodedModel): void {
  const { palette, objects, features, regions } = model;
  if (palette.length === 0 || palette.length > MAX_FILAMENTS) fail("A model needs 1 to 32 filaments.");
  const ids = new Set<string>();
  for (const f of palette) {
    if (f.id.trim() === "" || ids.has(f.id)) fail("Every filament needs its own id.");
    ids.add(f.id);
    if (!COLOR.test(f.color)) fail(`Filament \`${f.id}\` has an invalid color \`${f.color}\`; use #RRGGBB.`);
  }
  if (objects.length === 0 || objects.length > MAX_OBJECTS) fail("A model needs 1 to 64 objects.");
  if (features.length > MAX_FEATURES) fail("The model lists too many features.");
  if (regions.length === 0) fail("The model has no geometry.");
  if (regions.length > MAX_REGIONS) fail("The model has too many color regions.");
  let vertices = 0;
  let triangles = 0;
  for (const r of regions) {
    if (r.object >= objects.length || r.filament >= palette.length) {
      fail("A region refers to a missing object or filament.");
    }
    const t = r.indices.length / 3;
    if (t < 4) fail("A region has no solid.");
    checkMesh(r.positions, r.indices);
    if (!entriesBelow(r.features, t, features.length)) fail("A region has invalid feature references.");
    if (r.paint && !entriesBelow(r.paint, t, palette.length)) fail("A region has invalid paint.");
    vertices += r.positions.length / 3;
    triangles += t;
  }
  if (vertices > MAX_VERTICES || triangles > MAX_TRIANGLES) {
    fail("The model has more than 500000 triangles; lower segment counts or blend detail.");
  }
}

function entriesBelow(entries: Uint16Array, count: number, limit: number): boolean {
  if (entries.length !== count) return false;
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if (e !== NO_ENTRY && e >= limit) return false;
  }
  return true;
}
