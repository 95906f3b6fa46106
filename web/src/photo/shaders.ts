// The tracer's shaders: the trace pass (one sample per pixel), the guide pass, the edge-aware
// filter and the display pass. `bsdfEval` and `bsdfSample` are kept in step with bsdf.ts.
import { BVH_OPTIONS } from "./scene";
import { sobolGlsl } from "./sobol";
import { LEAF } from "./walk";

export const MAX_LIGHTS = 4;
export const MAX_GLOWS = 3;
export const SLOTS = 34;
export const FLOOR_SLOT = 33;

export const QUAD_VERTEX = /* glsl */ `
void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }
`;

const HEADER = /* glsl */ `
precision highp float;
precision highp int;
precision highp usampler2D;
precision highp sampler2D;
#define PI 3.14159265358979
`;

/** What the trace and guide passes share: the scene's uniforms, hits and the backdrop. */
const SCENE = /* glsl */ `
// A walk pushes one box a level at most.
#define STACK_DEPTH ${BVH_OPTIONS.maxDepth + 1}
#define TRI_INTERSECT_EPSILON 1e-5

uniform usampler2D walkNodes;
uniform sampler2D walkTriangles;
uniform sampler2D walkShading;
uniform uint walkRoot;
uniform uvec2 walkShifts;  // log2 of the two textures' widths
uniform vec4 matA[${SLOTS}];
uniform vec4 matB[${SLOTS}];
uniform vec2 resolution;
uniform vec3 camPos, camRight, camUp, camForward;
uniform float tanHalf, aperture, focus;
uniform float floorZ;

// The walk of the hierarchy (walk.ts lays it out) for the nearest hit before tMax or, with anyHit,
// for any (visibility, which stops at the first blocker found). A software card runs both branches
// of a step for a block of pixels, the masked one too, so a step reads only what it needs: the
// node's four texels (both children's boxes, tested at once, the nearer visited first) or a
// leaf's triangles, three texels each. Only boxes the ray meets before the nearest hit so far
// are visited.
ivec2 rowTexel(uint i, uint width, uint shift) { return ivec2(i & (width - 1u), i >> shift); }
// Where the ray enters a box, and whether it meets the box before tMax.
float boxEntry(vec3 low, vec3 high, vec3 ro, vec3 invDir, float tMax, out bool hit) {
  vec3 lo = (low - ro) * invDir;
  vec3 hi = (high - ro) * invDir;
  vec3 lower = min(lo, hi);
  vec3 upper = max(lo, hi);
  float t0 = max(max(lower.x, lower.y), max(lower.z, 0.0));
  float t1 = min(upper.x, min(upper.y, upper.z));
  hit = t1 >= t0 && t0 < tMax;
  return t0;
}
bool walk(vec3 ro, vec3 rd, float tMax, bool anyHit, out uint triangle, out vec3 bary, out vec3 normal,
    out float det, out float dist) {
  uint nodesWidth = 1u << walkShifts.x;
  uint nodesShift = walkShifts.x;
  uint trianglesWidth = 1u << walkShifts.y;
  uint trianglesShift = walkShifts.y;
  vec3 invDir = 1.0 / rd;
  uint stack[STACK_DEPTH];
  int pointer = -1;
  uint item = walkRoot;
  bool found = false;
  triangle = 0u;
  bary = vec3(0.0);
  normal = vec3(0.0, 0.0, 1.0);
  det = 1.0;
  dist = tMax;
  for (int guard = 0; guard < 100000; guard++) {
    bool next = false;
    if (item >= ${LEAF}u) {
      uint first = item - ${LEAF}u;
      for (uint i = first; i < first + 4096u; i++) {
        vec3 a = texelFetch(walkTriangles, rowTexel(3u * i, trianglesWidth, trianglesShift), 0).xyz;
        vec3 b = texelFetch(walkTriangles, rowTexel(3u * i + 1u, trianglesWidth, trianglesShift), 0).xyz;
        vec4 c = texelFetch(walkTriangles, rowTexel(3u * i + 2u, trianglesWidth, trianglesShift), 0);
        // The library's triangle test, without the normal's normalisation, which only the nearest needs.
        vec3 e1 = b - a;
        vec3 e2 = c.xyz - a;
        vec3 nrm = cross(e1, e2);
        float dt = -dot(rd, nrm);
        float inv = 1.0 / dt;
        vec3 ao = ro - a;
        vec3 dao = cross(ao, rd);
        vec4 uvt = vec4(dot(e2, dao) * inv, -dot(e1, dao) * inv, dot(ao, nrm) * inv, 0.0);
        uvt.w = 1.0 - uvt.x - uvt.y;
        if (all(greaterThanEqual(uvt + vec4(TRI_INTERSECT_EPSILON), vec4(0.0))) && uvt.z > 0.0 && uvt.z < dist) {
          if (anyHit) return true;
          found = true;
          dist = uvt.z;
          triangle = i;
          bary = uvt.wxy;
          normal = nrm;
          det = dt;
        }
        if (c.w != 0.0) break;
      }
      next = true;
    } else {
      uint at = 4u * item;
      uvec4 w0 = texelFetch(walkNodes, rowTexel(at, nodesWidth, nodesShift), 0);
      uvec4 w1 = texelFetch(walkNodes, rowTexel(at + 1u, nodesWidth, nodesShift), 0);
      uvec4 w2 = texelFetch(walkNodes, rowTexel(at + 2u, nodesWidth, nodesShift), 0);
      uvec4 children = texelFetch(walkNodes, rowTexel(at + 3u, nodesWidth, nodesShift), 0);
      vec4 f0 = uintBitsToFloat(w0);
      vec4 f1 = uintBitsToFloat(w1);
      vec4 f2 = uintBitsToFloat(w2);
      // The two boxes written out: a loop over arrays kept them in memory, read per pixel.
      bool hit0, hit1;
      float near0 = boxEntry(f0.xyz, vec3(f0.w, f1.xy), ro, invDir, dist, hit0);
      float near1 = boxEntry(vec3(f1.zw, f2.x), f2.yzw, ro, invDir, dist, hit1);
      if (hit0 && hit1) {
        bool leftFirst = near0 <= near1;
        item = leftFirst ? children.x : children.y;
        if (pointer < STACK_DEPTH - 1) stack[++pointer] = leftFirst ? children.y : children.x;
      } else if (hit0) item = children.x;
      else if (hit1) item = children.y;
      else next = true;
    }
    if (next) {
      if (pointer < 0) break;
      item = stack[pointer--];
    }
  }
  return found;
}

struct Hit {
  bool found;
  bool floor;
  float t;
  vec3 p;
  vec3 n;   // shading normal, toward the ray's side
  vec3 ng;  // face normal, toward the ray's side
  int slot;
};

Hit intersectScene(vec3 ro, vec3 rd) {
  Hit h;
  h.found = false;
  h.floor = false;
  h.t = 1e30;
  h.p = ro;
  h.n = vec3(0.0, 0.0, 1.0);
  h.ng = h.n;
  h.slot = 0;
  uint triangle;
  vec3 bary, normal;
  float det, dist;
  if (walk(ro, rd, 1e30, false, triangle, bary, normal, det, dist)) {
    float side = sign(det);
    vec3 faceNormal = side * normalize(normal);
    h.found = true;
    h.t = dist;
    h.p = ro + rd * dist;
    h.ng = faceNormal;
    // The corners' normals and the slot, laid out as the triangles are (the same width).
    uint width = 1u << walkShifts.y;
    vec4 a = texelFetch(walkShading, rowTexel(3u * triangle, width, walkShifts.y), 0);
    vec4 b = texelFetch(walkShading, rowTexel(3u * triangle + 1u, width, walkShifts.y), 0);
    vec4 c = texelFetch(walkShading, rowTexel(3u * triangle + 2u, width, walkShifts.y), 0);
    vec3 n = (bary.x * a + bary.y * b + bary.z * c).xyz * side;
    float len = length(n);
    n = len > 1e-12 ? n / len : faceNormal;
    if (dot(n, faceNormal) <= 0.0) n = faceNormal;
    h.n = n;
    h.slot = int(min(a.w, 32.0));
  }
  // The floor only for rays going down from above it.
  if (rd.z < -1e-7 && ro.z > floorZ) {
    float t = (floorZ - ro.z) / rd.z;
    if (t < h.t) {
      h.found = true;
      h.floor = true;
      h.t = t;
      h.p = ro + rd * t;
      h.p.z = floorZ;
      h.n = vec3(0.0, 0.0, 1.0);
      h.ng = h.n;
      h.slot = ${FLOOR_SLOT};
    }
  }
  return h;
}

vec3 cameraDirection(vec2 pixel) {
  vec2 ndc = pixel / resolution * 2.0 - 1.0;
  float aspect = resolution.x / resolution.y;
  return normalize(camForward + ndc.x * tanHalf * aspect * camRight + ndc.y * tanHalf * camUp);
}
`;

export const TRACE_FRAGMENT = /* glsl */ `
${HEADER}
${SCENE}
${sobolGlsl()}

uniform uint frame;
uniform uint frameReversed;
uniform int bounces;
uniform float layerHeight, layerTilt, epsilon, indirectClamp;
uniform vec2 catcherCenter, catcherRadii;
uniform int lightCount;
uniform vec3 lightCenter[${MAX_LIGHTS}], lightU[${MAX_LIGHTS}], lightV[${MAX_LIGHTS}], lightN[${MAX_LIGHTS}], lightRadiance[${MAX_LIGHTS}];
uniform float lightArea[${MAX_LIGHTS}], lightChance[${MAX_LIGHTS}], lightCumulative[${MAX_LIGHTS}];
uniform int glowCount;
uniform vec4 glowDir[${MAX_GLOWS}];
uniform vec4 glowRadiance[${MAX_GLOWS}];
uniform vec3 skyTop, skyHorizon, backTop, backBottom, floorIrradiance;
uniform float vignette;

out vec4 outColor;

// ---- random numbers ----
uint rngState;
uint pcgHash(uint v) {
  uint state = v * 747796405u + 2891336453u;
  uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}
float rand() {
  rngState = rngState * 747796405u + 2891336453u;
  uint s = rngState;
  uint w = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
  w = (w >> 22u) ^ w;
  return float(w >> 8u) * (1.0 / 16777216.0);
}
uint reverseBits(uint x) {
  x = ((x >> 1u) & 0x55555555u) | ((x & 0x55555555u) << 1u);
  x = ((x >> 2u) & 0x33333333u) | ((x & 0x33333333u) << 2u);
  x = ((x >> 4u) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4u);
  x = ((x >> 8u) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8u);
  return (x >> 16u) | (x << 16u);
}
// Burley 2020: Laine-Karras permutation and nested uniform scrambling.
uint lkPermutation(uint x, uint seed) {
  x += seed;
  x ^= x * 0x6c50b47cu;
  x ^= x * 0xb82f1e52u;
  x ^= x * 0xc7afe638u;
  x ^= x * 0x8d22f6e6u;
  return x;
}
uvec4 reverseBits4(uvec4 x) {
  x = ((x >> 1u) & 0x55555555u) | ((x & 0x55555555u) << 1u);
  x = ((x >> 2u) & 0x33333333u) | ((x & 0x33333333u) << 2u);
  x = ((x >> 4u) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4u);
  x = ((x >> 8u) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8u);
  return (x >> 16u) | (x << 16u);
}
uvec4 lkPermutation4(uvec4 x, uvec4 seed) {
  x += seed;
  x ^= x * 0x6c50b47cu;
  x ^= x * 0xb82f1e52u;
  x ^= x * 0xc7afe638u;
  x ^= x * 0x8d22f6e6u;
  return x;
}
uint pixelSeed;
// The index's nested scramble, from the frame number already reversed.
uint sobolIndex(uint blockConstant, out uint seed) {
  seed = pcgHash(pixelSeed ^ blockConstant);
  return reverseBits(lkPermutation(frameReversed, seed));
}
// The points with their bits reversed: the van der Corput dimension is then the index itself, and
// the others take the reversed direction numbers of its set bits. All are scrambled at once and
// turned back.
vec4 sobolScrambled(uvec4 x, uint seed) {
  uvec4 seeds = uvec4(seed) ^ (uvec4(0u, 1u, 2u, 3u) + (seed << 6u) + (seed >> 2u));
  x = reverseBits4(lkPermutation4(x, seeds));
  return vec4(x >> 8u) * (1.0 / 16777216.0);
}
vec4 sobol4(uint blockConstant) {
  uint seed;
  uint index = sobolIndex(blockConstant, seed);
  return sobolScrambled(uvec4(index, sobolReversed(index)), seed);
}
// The first three dimensions alone, the same as sobol4's.
vec3 sobol3(uint blockConstant) {
  uint seed;
  uint index = sobolIndex(blockConstant, seed);
  return sobolScrambled(uvec4(index, sobolReversed2(index), 0u), seed).xyz;
}

// ---- sampling helpers ----
vec2 concentricDisk(vec2 u) {
  vec2 o = 2.0 * u - 1.0;
  if (o.x == 0.0 && o.y == 0.0) return vec2(0.0);
  float r, phi;
  if (abs(o.x) > abs(o.y)) { r = o.x; phi = (PI / 4.0) * (o.y / o.x); }
  else { r = o.y; phi = PI / 2.0 - (PI / 4.0) * (o.x / o.y); }
  return r * vec2(cos(phi), sin(phi));
}
float tent(float u) { return u < 0.5 ? sqrt(2.0 * u) - 1.0 : 1.0 - sqrt(2.0 - 2.0 * u); }
// Duff et al. 2017.
void basis(vec3 n, out vec3 b1, out vec3 b2) {
  float s = n.z >= 0.0 ? 1.0 : -1.0;
  float a = -1.0 / (s + n.z);
  float b = n.x * n.y * a;
  b1 = vec3(1.0 + s * n.x * n.x * a, s * b, -s * n.x);
  b2 = vec3(b, s + n.y * n.y * a, -n.y);
}
float lum(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float powerHeuristic(float a, float b) { float a2 = a * a; return a2 / max(a2 + b * b, 1e-30); }

// ---- the material model (kept in step with bsdf.ts) ----
struct Material { vec3 base; float roughness; float metalness; float specular; float coat; float layers; };
Material materialAt(int slot) {
  vec4 a = matA[slot];
  vec4 b = matB[slot];
  return Material(a.rgb, a.a, b.x, b.y, b.z, b.w);
}
float alphaOf(float r) { return max(r * r, 0.002); }
float schlick1(float f0, float c) { return f0 + (1.0 - f0) * pow(1.0 - clamp(c, 0.0, 1.0), 5.0); }
vec3 schlick3(vec3 f0, float c) { return f0 + (1.0 - f0) * pow(1.0 - clamp(c, 0.0, 1.0), 5.0); }
float ggxD(float nh, float a) { float a2 = a * a; float d = nh * nh * (a2 - 1.0) + 1.0; return a2 / (PI * d * d); }
float smithG1(float nv, float a) { float a2 = a * a; return 2.0 * nv / (nv + sqrt(a2 + (1.0 - a2) * nv * nv)); }
float smithVis(float nl, float nv, float a) {
  float a2 = a * a;
  return 0.5 / (nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2));
}
bool pureLambert(Material m) { return m.specular == 0.0 && m.metalness == 0.0; }
vec3 lobeChances(Material m, vec3 wo) {
  if (pureLambert(m)) return vec3(1.0, 0.0, 0.0);
  vec3 f0 = mix(vec3(0.04 * m.specular), m.base, m.metalness);
  float spec = mix(clamp(2.0 * lum(schlick3(f0, wo.z)), 0.2, 0.8), 1.0, m.metalness);
  float coat = m.coat > 0.0 ? clamp(2.0 * m.coat * schlick1(0.04, wo.z), 0.1, 0.4) : 0.0;
  return vec3((1.0 - spec) * (1.0 - coat), spec * (1.0 - coat), coat);
}
// What the material's value and density take from the view direction alone, worked out once per
// hit: each hit evaluates them for every light sample and again for the next direction.
struct Surface {
  Material m;
  bool lambert;
  vec3 chances;
  vec3 f0;
  vec3 diffuse;
  float dimmed;
  float a;
  float g1;      // Smith G1 of the view direction, specular lobe
  float g1Coat;  // the same for the coat
};
Surface surfaceAt(Material m, vec3 wo) {
  Surface s;
  s.m = m;
  s.lambert = pureLambert(m);
  s.chances = lobeChances(m, wo);
  s.a = alphaOf(m.roughness);
  s.f0 = mix(vec3(0.04 * m.specular), m.base, m.metalness);
  s.dimmed = m.coat > 0.0 ? 1.0 - m.coat * schlick1(0.04, wo.z) : 1.0;
  s.diffuse = s.lambert ? m.base / PI : s.dimmed * (1.0 - m.metalness) * (1.0 - schlick3(s.f0, wo.z)) * m.base / PI;
  s.g1 = smithG1(wo.z, s.a);
  s.g1Coat = smithG1(wo.z, alphaOf(0.06));
  return s;
}
vec3 bsdfEval(Surface s, vec3 wo, vec3 wi, out float pdf) {
  pdf = 0.0;
  if (wi.z <= 0.0 || wo.z <= 0.0) return vec3(0.0);
  vec3 p = s.chances;
  pdf = p.x * wi.z / PI;
  if (s.lambert) return s.diffuse;
  vec3 h = normalize(wo + wi);
  float d = ggxD(h.z, s.a);
  bool visible = h.z > 0.0 && dot(wo, h) > 0.0;
  float ac = alphaOf(0.06);
  float dc = ggxD(h.z, ac);
  // The visible-normal densities of the two lobes.
  if (p.y > 0.0 && visible) pdf += p.y * (s.g1 * d / (4.0 * wo.z));
  if (p.z > 0.0 && visible) pdf += p.z * (s.g1Coat * dc / (4.0 * wo.z));
  float voh = clamp(dot(wo, h), 0.0, 1.0);
  vec3 specular = s.dimmed * d * smithVis(wi.z, wo.z, s.a) * schlick3(s.f0, voh);
  float coat = 0.0;
  if (s.m.coat > 0.0) coat = dc * smithVis(wi.z, wo.z, ac) * s.m.coat * schlick1(0.04, voh);
  return s.diffuse + specular + vec3(coat);
}
vec3 sampleVndf(vec3 wo, float a, vec2 u) {
  vec3 vh = normalize(vec3(a * wo.x, a * wo.y, wo.z));
  float lensq = vh.x * vh.x + vh.y * vh.y;
  vec3 t1 = lensq > 0.0 ? vec3(-vh.y, vh.x, 0.0) / sqrt(lensq) : vec3(1.0, 0.0, 0.0);
  vec3 t2 = cross(vh, t1);
  float r = sqrt(u.x);
  float phi = 2.0 * PI * u.y;
  float p1 = r * cos(phi);
  float s = 0.5 * (1.0 + vh.z);
  float p2 = (1.0 - s) * sqrt(max(0.0, 1.0 - p1 * p1)) + s * r * sin(phi);
  vec3 nh = p1 * t1 + p2 * t2 + sqrt(max(0.0, 1.0 - p1 * p1 - p2 * p2)) * vh;
  return normalize(vec3(a * nh.x, a * nh.y, max(0.0, nh.z)));
}
vec3 bsdfSample(Surface s, vec3 wo, vec3 u) {
  vec3 p = s.chances;
  if (u.x < p.x) {
    vec2 d = concentricDisk(u.yz);
    return vec3(d, sqrt(max(0.0, 1.0 - dot(d, d))));
  }
  vec3 h = sampleVndf(wo, u.x < p.x + p.y ? s.a : alphaOf(0.06), u.yz);
  return reflect(-wo, h);
}

// ---- studio ----
float vignetteShade(vec2 uv) {
  vec2 d = uv - vec2(0.5, 0.48);
  d.x *= resolution.x / resolution.y;
  return 1.0 - vignette * dot(d, d);
}
vec3 backdrop(vec2 uv) {
  return mix(backBottom, backTop, smoothstep(0.02, 0.98, uv.y)) * vignetteShade(uv);
}
vec3 sky(vec3 d) {
  vec3 c = mix(skyHorizon, skyTop, sqrt(max(d.z, 0.0)));
  for (int i = 0; i < ${MAX_GLOWS}; i++) {
    if (i >= glowCount) break;
    c += glowRadiance[i].rgb * smoothstep(glowDir[i].w, glowRadiance[i].w, dot(d, glowDir[i].xyz));
  }
  return c;
}
float edgeTerm(vec3 a, vec3 b) {
  float c = clamp(dot(a, b), -1.0, 1.0);
  vec3 g = cross(a, b);
  float gl = length(g);
  return gl > 1e-9 ? acos(c) * g.z / gl : 0.0;
}
// Lambert's polygon formula for the irradiance of a light's rectangle on the floor at p, net of
// the sky it covers.
vec3 rectangleIrradiance(int i, vec3 p) {
  if (dot(p - lightCenter[i], lightN[i]) <= 0.0) return vec3(0.0);
  vec3 q0 = normalize(lightCenter[i] - lightU[i] - lightV[i] - p);
  vec3 q1 = normalize(lightCenter[i] + lightU[i] - lightV[i] - p);
  vec3 q2 = normalize(lightCenter[i] + lightU[i] + lightV[i] - p);
  vec3 q3 = normalize(lightCenter[i] - lightU[i] + lightV[i] - p);
  // The edges written out: a loop over a local array indexed by (k + 1) % 4 kept the array in
  // memory and divided for each edge.
  float sum = edgeTerm(q0, q1) + edgeTerm(q1, q2) + edgeTerm(q2, q3) + edgeTerm(q3, q0);
  // A light hides the sky behind it, which the sky's floor irradiance counts: take that part
  // (the sky toward the light's centre over the same polygon) back out, or the floor under a
  // studio reads darker than its backdrop.
  return (lightRadiance[i] - sky(normalize(lightCenter[i] - p))) * 0.5 * abs(sum);
}
bool hitsLight(int i, vec3 ro, vec3 rd, float tMax, out float t, out float cosLight) {
  float denom = dot(rd, lightN[i]);
  cosLight = -denom;
  if (denom >= 0.0) return false;
  t = dot(lightCenter[i] - ro, lightN[i]) / denom;
  if (t <= 0.0 || t >= tMax) return false;
  vec3 q = ro + rd * t - lightCenter[i];
  float a = dot(q, lightU[i]) / dot(lightU[i], lightU[i]);
  float b = dot(q, lightV[i]) / dot(lightV[i], lightV[i]);
  return abs(a) <= 1.0 && abs(b) <= 1.0;
}
bool occluded(vec3 ro, vec3 rd, float tMax) {
  uint triangle;
  vec3 bary, normal;
  float dist, det;
  return walk(ro, rd, tMax, true, triangle, bary, normal, det, dist);
}

// One light sample: u picks the point, chanceFactor is the light's chance (1 when every light is sampled).
vec3 sampleLight(int i, vec2 u, float chanceFactor, vec3 p, vec3 n, vec3 ng, vec3 wo, Surface s, vec3 t1, vec3 t2) {
  vec3 q = lightCenter[i] + lightU[i] * (2.0 * u.x - 1.0) + lightV[i] * (2.0 * u.y - 1.0);
  vec3 L = q - p;
  float d2 = dot(L, L);
  float d = sqrt(d2);
  vec3 l = L / d;
  float cosLight = -dot(l, lightN[i]);
  float cosN = dot(l, n);
  if (cosLight <= 0.0 || cosN <= 0.0 || dot(l, ng) <= 0.0) return vec3(0.0);
  vec3 wiLocal = vec3(dot(l, t1), dot(l, t2), cosN);
  float bpdf;
  vec3 f = bsdfEval(s, wo, wiLocal, bpdf);
  if (bpdf <= 0.0) return vec3(0.0);
  if (occluded(p, l, 0.999 * d)) return vec3(0.0);
  float lpdf = d2 / (lightArea[i] * cosLight) * chanceFactor;
  return f * cosN * lightRadiance[i] * powerHeuristic(lpdf, bpdf) / lpdf;
}
int pickLight(float u) {
  for (int i = 0; i < ${MAX_LIGHTS}; i++) if (i < lightCount && u < lightCumulative[i]) return i;
  return max(lightCount - 1, 0);
}
vec3 clampColor(vec3 c, float limit) { return min(c, vec3(limit)); }

void main() {
  uvec2 pixel = uvec2(gl_FragCoord.xy);
  pixelSeed = pcgHash(pixel.x + pcgHash(pixel.y));
  rngState = pcgHash(pixelSeed ^ pcgHash(frame));

  vec4 s0 = sobol4(0x9e3779b9u);
  vec2 jitter = vec2(tent(s0.x), tent(s0.y));
  vec2 uvPixel = gl_FragCoord.xy + jitter;
  vec2 uv = uvPixel / resolution;
  vec3 rd = cameraDirection(uvPixel);
  vec3 ro = camPos;
  if (aperture > 0.0) {
    vec3 focusPoint = ro + rd * (focus / dot(rd, camForward));
    vec2 lens = concentricDisk(s0.zw) * aperture;
    ro += camRight * lens.x + camUp * lens.y;
    rd = normalize(focusPoint - ro);
  }

  // A software card runs the branches of a shader for a block of pixels, masked, much of their
  // work even where no pixel of the block takes them, and a loop's body once even when none
  // enters it. The first hit, whose catcher, layer lines and light for each light no later hit
  // has, is therefore written out before the loop, and each turn of the loop draws its direction
  // first, so that no direction is drawn after the last step.
  vec3 radiance = vec3(0.0);
  vec3 throughput = vec3(1.0);
  float prevPdf = 0.0;
  bool alive = true;
  Hit h = intersectScene(ro, rd);
  if (!h.found) {
    radiance = backdrop(uv);
    alive = false;
  } else if (h.floor) {
    // The shadow catcher: the backdrop, darkened where the model shades the floor.
    vec3 back = backdrop(uv);
    float fade = smoothstep(catcherRadii.x, catcherRadii.y, length(h.p.xy - catcherCenter));
    radiance = back * fade;
    if (fade >= 1.0) alive = false;
    else {
      vec3 unshadowed = floorIrradiance;
      for (int i = 0; i < lightCount; i++) unshadowed += rectangleIrradiance(i, h.p);
      float albedo = matA[${FLOOR_SLOT}].r;
      throughput = (1.0 - fade) * back / max(albedo / PI * unshadowed, vec3(1e-5));
    }
  }
  Material m = materialAt(h.slot);
  vec3 n = h.n;
  if (!h.floor && m.layers > 0.0) {
    // Layer lines bend the normal along the surface's upward direction.
    float across = sqrt(max(0.0, 1.0 - n.z * n.z));
    if (across >= 0.02) {
      float phase = fract((h.p.z - floorZ) / layerHeight);
      float c = cos(PI * phase);
      float slope = sign(c) * pow(abs(c), 0.6);
      float pixelSize = 2.0 * h.t * dot(rd, camForward) * tanHalf / resolution.y;
      float strength = m.layers * smoothstep(1.5, 4.0, layerHeight / max(pixelSize, 1e-9));
      vec3 up = normalize(vec3(0.0, 0.0, 1.0) - n * n.z);
      vec3 bent = normalize(n + up * strength * layerTilt * slope * across);
      n = dot(bent, -rd) > 0.0 ? bent : h.ng;
    }
  }
  vec3 t1, t2;
  basis(n, t1, t2);
  vec3 wo = vec3(dot(-rd, t1), dot(-rd, t2), dot(-rd, n));
  vec3 ng = h.ng;
  vec3 p = h.p + ng * epsilon;
  Surface surface = surfaceAt(m, wo);
  // Every light at the first hit.
  if (alive && lightCount > 0) {
    vec4 a = sobol4(0x85ebca6bu);
    vec4 b = lightCount > 2 ? sobol4(0xc2b2ae35u) : vec4(0.5);
    for (int i = 0; i < lightCount; i++) {
      vec2 u = i == 0 ? a.xy : i == 1 ? a.zw : i == 2 ? b.xy : b.zw;
      radiance += throughput * sampleLight(i, u, 1.0, p, n, ng, wo, surface, t1, t2);
    }
  }

  for (int step = 1; step < bounces; step++) {
    if (!alive) break;
    // The direction from the last hit.
    vec3 u = step == 1 ? sobol3(0x165667b1u) : vec3(rand(), rand(), rand());
    vec3 wiLocal = bsdfSample(surface, wo, u);
    vec3 wi = wiLocal.x * t1 + wiLocal.y * t2 + wiLocal.z * n;
    if (wiLocal.z <= 0.0 || dot(wi, ng) <= 0.0) break;
    float pdf;
    vec3 f = bsdfEval(surface, wo, wiLocal, pdf);
    if (pdf <= 1e-8) break;
    throughput *= f * wiLocal.z / pdf;
    prevPdf = pdf;
    if (step >= 3) {
      float keep = clamp(max(throughput.r, max(throughput.g, throughput.b)), 0.05, 0.95);
      if (rand() > keep) break;
      throughput /= keep;
    }
    ro = p;
    rd = wi;
    h = intersectScene(ro, rd);

    // A light reached before anything else.
    bool lit = false;
    for (int i = 0; i < lightCount; i++) {
      float t, cosLight;
      if (hitsLight(i, ro, rd, h.t, t, cosLight)) {
        float lpdf = t * t / (lightArea[i] * cosLight) * (step >= 2 ? lightChance[i] : 1.0);
        vec3 c = throughput * lightRadiance[i] * powerHeuristic(prevPdf, lpdf);
        radiance += step >= 2 ? clampColor(c, indirectClamp) : c;
        lit = true;
        break;
      }
    }
    if (lit) break;
    if (!h.found) {
      radiance += throughput * sky(rd);
      break;
    }

    m = materialAt(h.slot);
    n = h.n;
    basis(n, t1, t2);
    wo = vec3(dot(-rd, t1), dot(-rd, t2), dot(-rd, n));
    ng = h.ng;
    p = h.p + ng * epsilon;
    surface = surfaceAt(m, wo);
    // One light, picked by its chance.
    if (lightCount > 0) {
      vec3 v = step == 1 ? sobol3(0x27d4eb2fu) : vec3(rand(), rand(), rand());
      int i = pickLight(v.x);
      radiance += clampColor(throughput * sampleLight(i, v.yz, lightChance[i], p, n, ng, wo, surface, t1, t2), indirectClamp);
    }
  }

  bool bad = any(isnan(radiance)) || any(isinf(radiance));
  outColor = vec4(bad ? vec3(0.0) : max(radiance, vec3(0.0)), 1.0);
}
`;

export const GUIDE_FRAGMENT = /* glsl */ `
${HEADER}
${SCENE}
out vec4 outGuide;
vec2 octahedron(vec3 n) {
  n /= abs(n.x) + abs(n.y) + abs(n.z);
  vec2 p = n.xy;
  if (n.z < 0.0) p = (1.0 - abs(p.yx)) * vec2(p.x >= 0.0 ? 1.0 : -1.0, p.y >= 0.0 ? 1.0 : -1.0);
  return p;
}
void main() {
  vec3 rd = cameraDirection(gl_FragCoord.xy);
  Hit h = intersectScene(camPos, rd);
  // The guide is half float: floor toward the horizon lies farther than it holds, and an
  // infinite depth would make the filter's edge weights NaN, spread by each pass into a band.
  if (!h.found) outGuide = vec4(0.0, 0.0, 0.0, -1.0);
  else outGuide = vec4(octahedron(h.n), min(h.t, 6.0e4), h.floor ? 1000.0 : float(h.slot));
}
`;

export const FILTER_FRAGMENT = /* glsl */ `
${HEADER}
uniform sampler2D source;
uniform sampler2D guide;
uniform bool fromAccumulation;
uniform int stepSize;
out vec4 outColor;
vec3 octDecode(vec2 e) {
  vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
  if (n.z < 0.0) n.xy = (1.0 - abs(n.yx)) * vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
  return normalize(n);
}
vec3 fetch(ivec2 p) {
  vec4 c = texelFetch(source, p, 0);
  return fromAccumulation ? c.rgb / max(c.a, 1.0) : c.rgb;
}
void main() {
  ivec2 size = textureSize(source, 0);
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 g = texelFetch(guide, p, 0);
  vec3 n = octDecode(g.xy);
  float t = g.z;
  float kernel[3] = float[3](0.375, 0.25, 0.0625);
  vec3 sum = vec3(0.0);
  float total = 0.0;
  for (int y = -2; y <= 2; y++)
    for (int x = -2; x <= 2; x++) {
      ivec2 q = clamp(p + ivec2(x, y) * stepSize, ivec2(0), size - 1);
      vec4 gq = texelFetch(guide, q, 0);
      if (gq.w != g.w) continue;
      float w = kernel[abs(x)] * kernel[abs(y)];
      if (g.w >= 0.0) {
        w *= pow(max(dot(n, octDecode(gq.xy)), 0.0), 32.0);
        w *= exp(-abs(t - gq.z) / (0.01 * t * float(stepSize) + 0.001));
      }
      sum += fetch(q) * w;
      total += w;
    }
  outColor = vec4(total > 0.0 ? sum / total : fetch(p), 1.0);
}
`;

export const DISPLAY_FRAGMENT = /* glsl */ `
${HEADER}
uniform sampler2D accumulation;
uniform sampler2D filtered;
uniform float amount;
uniform float exposure;
uniform int taps;
uniform vec2 pictureSize;
uniform vec2 outputSize;
uniform float sampleCount;
out vec4 outColor;
vec3 neutral(vec3 color) {
  const float start = 0.76;
  const float desaturation = 0.15;
  float x = min(color.r, min(color.g, color.b));
  float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
  color -= offset;
  float peak = max(color.r, max(color.g, color.b));
  if (peak < start) return color;
  const float d = 1.0 - start;
  float newPeak = 1.0 - d * d / (peak + d - start);
  color *= newPeak / peak;
  float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
  return mix(color, vec3(newPeak), g);
}
vec3 srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
// The dither's noise depends only on the pixel and the sample count, so captures repeat.
float hashNoise(uvec3 v) {
  v = v * 1664525u + 1013904223u;
  v.x += v.y * v.z; v.y += v.z * v.x; v.z += v.x * v.y;
  v ^= v >> 16u;
  v.x += v.y * v.z; v.y += v.z * v.x; v.z += v.x * v.y;
  return float(v.x >> 8u) * (1.0 / 16777216.0);
}
void main() {
  vec2 base = floor(gl_FragCoord.xy) / outputSize * pictureSize;
  vec3 mean = vec3(0.0);
  vec3 smooth_ = vec3(0.0);
  ivec2 size = ivec2(pictureSize);
  float scale = pictureSize.x / outputSize.x;
  for (int y = 0; y < 4; y++) {
    if (y >= taps) break;
    for (int x = 0; x < 4; x++) {
      if (x >= taps) break;
      vec2 at = base + (vec2(x, y) + 0.5) * scale / float(taps);
      ivec2 q = clamp(ivec2(at), ivec2(0), size - 1);
      vec4 a = texelFetch(accumulation, q, 0);
      mean += a.rgb / max(a.a, 1.0);
      if (amount > 0.0) smooth_ += texture(filtered, (vec2(q) + 0.5) / pictureSize).rgb;
    }
  }
  float n = float(taps * taps);
  vec3 c = mix(mean / n, smooth_ / n, amount) * exposure;
  c = srgb(neutral(c));
  uvec3 key = uvec3(uvec2(gl_FragCoord.xy), uint(sampleCount));
  float noise = hashNoise(key) + hashNoise(key + uvec3(0u, 0u, 0x9e3779b9u)) - 1.0;
  outColor = vec4(c + noise / 255.0, 1.0);
}
`;
