// The viewport's image pipeline: the scene into an off-screen colour target, a normals and
// depth pass feeding ambient occlusion and the ink that outlines silhouettes, depth steps and
// creases, a composite with a neutral tone curve and dither, FXAA while moving, and jittered
// still frames averaged once the camera stops. While moving only a corner of the targets is
// drawn, so the resolution adapts without reallocating anything.
import {
  Camera,
  Color,
  DataTexture,
  DepthStencilFormat,
  DepthTexture,
  HalfFloatType,
  Mesh,
  NearestFilter,
  NoBlending,
  NormalBlending,
  OrthographicCamera,
  PerspectiveCamera,
  PlaneGeometry,
  RepeatWrapping,
  RGBAFormat,
  Scene,
  ShaderMaterial,
  UnsignedByteType,
  UnsignedInt248Type,
  Vector2,
  WebGLRenderer,
  WebGLRenderTarget,
} from "three";
import { FXAAShader } from "three/examples/jsm/shaders/FXAAShader.js";
import { generateMagicSquareNoise, GTAOShader } from "three/examples/jsm/shaders/GTAOShader.js";
import {
  generatePdSamplePointInitializer,
  PoissonDenoiseShader,
} from "three/examples/jsm/shaders/PoissonDenoiseShader.js";
import {
  allocationFactor,
  allocationSize,
  drawnSize,
  grownRect,
  JITTER,
  projectedRect,
  unitedRect,
  type PixelRect,
} from "./scale";

export interface PipelineSettings {
  msaa: number;
  stillSamples: number;
  ao: { scale: number; samples: number; denoise: number };
  maxScale: number;
}

export const DEFAULT_PIPELINE: PipelineSettings = {
  msaa: 0,
  stillSamples: 8,
  ao: { scale: 0.5, samples: 16, denoise: 12 },
  maxScale: 1,
};

export type ViewCamera = PerspectiveCamera | OrthographicCamera;

export interface PipelineFrame {
  camera: ViewCamera;
  colour(renderer: WebGLRenderer): void;
  normals: ((renderer: WebGLRenderer) => void) | null;
  /** Names what the normals show: model changes, projection and camera matrices. */
  normalsKey: string;
  ao: { radius: number } | null;
  edges: boolean;
  toneMap: boolean;
  /** Null while moving. */
  still: number | null;
  scale: number;
  overlay: ((renderer: WebGLRenderer) => void) | null;
  /**
   * On a still sample 0: the world box of the surfaces and marks whose colours alone changed
   * since the previous frame, when nothing else did, with how many pixels the marks spread
   * beyond their points (lines' half widths, dots' radii); null when anything else may have
   * changed.
   */
  recoloured?: {
    min: { x: number; y: number; z: number };
    max: { x: number; y: number; z: number };
    pixels?: number;
  } | null;
}

/**
 * How far a pixel's final value reaches: a recoloured surface's box is grown by the jittered
 * samples' half pixel and the rasteriser's rounding, then by FXAA's search along an edge (its
 * steps add up to 12.5 pixels, read with bilinear taps).
 */
const SILHOUETTE_MARGIN = 2;
const FXAA_REACH = 16;

const FULL_VERTEX = /* glsl */ `
  uniform vec2 uvScale;
  varying vec2 vUv;
  void main() { vUv = uv * uvScale; gl_Position = vec4(position.xy, 0.0, 1.0); }`;

// The composite: occlusion, ink, tone curve, sRGB with dither. Ink compares view distances of
// the neighbours a line step away; a jump on one side only is an edge, and normals that turn
// sharply against the right or upper neighbour are a crease.
const COMPOSITE_FRAGMENT = /* glsl */ `
  #include <packing>
  uniform sampler2D tColour;
  uniform sampler2D tNormal;
  uniform sampler2D tDepth;
  uniform sampler2D tAO;
  uniform vec2 texel;
  uniform vec2 aoUvScale;
  uniform vec2 uvScale;
  uniform float useAO;
  uniform float useInk;
  uniform float toneMap;
  uniform float lineStep;
  uniform float pixelScale;
  uniform float orthographic;
  uniform float cameraNear;
  uniform float cameraFar;
  uniform float seed;
  varying vec2 vUv;

  float distanceAt(vec2 uv, out bool background) {
    float depth = texture2D(tDepth, uv).x;
    background = depth >= 1.0;
    float z = orthographic > 0.5 ? orthographicDepthToViewZ(depth, cameraNear, cameraFar)
                                 : perspectiveDepthToViewZ(depth, cameraNear, cameraFar);
    return -z;
  }

  vec3 neutral(vec3 colour) {
    const float start = 0.76;
    const float desaturation = 0.15;
    float x = min(colour.r, min(colour.g, colour.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    colour -= offset;
    float peak = max(colour.r, max(colour.g, colour.b));
    if (peak < start) return colour;
    float d = 1.0 - start;
    float newPeak = 1.0 - d * d / (peak + d - start);
    colour *= newPeak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
    return mix(colour, vec3(newPeak), g);
  }

  vec3 toSRGB(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
  }

  float hash(vec2 p) {
    return fract(sin(dot(p + seed, vec2(12.9898, 78.233))) * 43758.5453);
  }

  void main() {
    vec4 colour = texture2D(tColour, vUv);
    vec3 c = colour.rgb;
    bool background;
    float d = distanceAt(vUv, background);
    if (useAO > 0.5 && !background) c *= texture2D(tAO, vUv / uvScale * aoUvScale).r;
    if (useInk > 0.5 && !background) {
      float tolerance = max(0.03, 1.25 * pixelScale * lineStep * (orthographic > 0.5 ? 1.0 : d));
      vec2 sx = vec2(texel.x * lineStep, 0.0);
      vec2 sy = vec2(0.0, texel.y * lineStep);
      bool bl, br, bb, bt;
      float l = distanceAt(vUv - sx, bl);
      float r = distanceAt(vUv + sx, br);
      float b = distanceAt(vUv - sy, bb);
      float t = distanceAt(vUv + sy, bt);
      if (bl) l = d + 1e6;
      if (br) r = d + 1e6;
      if (bb) b = d + 1e6;
      if (bt) t = d + 1e6;
      float jump = max(max((r - d) - max(d - l, 0.0), (l - d) - max(d - r, 0.0)),
                       max((t - d) - max(d - b, 0.0), (b - d) - max(d - t, 0.0)));
      float e = smoothstep(tolerance, 2.0 * tolerance, jump);
      vec3 n = unpackRGBToNormal(texture2D(tNormal, vUv).rgb);
      float crease = 0.0;
      if (!br && d - r <= tolerance)
        crease = max(crease, 1.0 - smoothstep(0.82, 0.9, dot(n, unpackRGBToNormal(texture2D(tNormal, vUv + sx).rgb))));
      if (!bt && d - t <= tolerance)
        crease = max(crease, 1.0 - smoothstep(0.82, 0.9, dot(n, unpackRGBToNormal(texture2D(tNormal, vUv + sy).rgb))));
      float edge = max(e, 0.72 * crease);
      float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
      vec3 inked = luma < 0.04 ? mix(c, vec3(0.5), 0.5) : c * 0.2;
      c = mix(c, inked, 0.85 * edge);
    }
    if (toneMap > 0.5) c = mix(c, neutral(c), colour.a);
    vec3 srgb = toSRGB(c) + (hash(gl_FragCoord.xy) - 0.5) / 255.0;
    gl_FragColor = vec4(srgb, 1.0);
  }`;

const COPY_FRAGMENT = /* glsl */ `
  uniform sampler2D tDiffuse;
  uniform float opacity;
  varying vec2 vUv;
  void main() { gl_FragColor = vec4(texture2D(tDiffuse, vUv).rgb, opacity); }`;

function pass(fragmentShader: string, uniforms: Record<string, { value: unknown }>, vertexShader = FULL_VERTEX) {
  return new ShaderMaterial({
    uniforms: { uvScale: { value: new Vector2(1, 1) }, ...uniforms },
    vertexShader,
    fragmentShader,
    depthTest: false,
    depthWrite: false,
    blending: NoBlending,
  });
}

/** Three's GTAO, made to read the drawn corner and to turn its noise per still sample. */
function gtaoMaterial(samples: number) {
  const fragment = GTAOShader.fragmentShader
    .replace(
      "uniform float scale;",
      "uniform float scale;\nuniform vec2 uvScale;\nuniform vec2 noiseShift;\nuniform float noiseTurn;",
    )
    .replace("vec3(screenPosition, depth) * 2.0 - 1.0", "vec3(screenPosition / uvScale, depth) * 2.0 - 1.0")
    .replace(
      "vec2 sampleUv = sampleClipPos.xy / sampleClipPos.w * 0.5 + 0.5;",
      "vec2 sampleUv = (sampleClipPos.xy / sampleClipPos.w * 0.5 + 0.5) * uvScale;",
    )
    .replace(
      "vec2 noiseUv = vUv * resolution / noiseResolution;",
      "vec2 noiseUv = vUv * resolution / noiseResolution + noiseShift;",
    )
    .replace(
      "vec3 randomVec = noiseTexel.xyz * 2.0 - 1.0;",
      "vec3 randomVec = noiseTexel.xyz * 2.0 - 1.0;\nrandomVec.xy = mat2(cos(noiseTurn), sin(noiseTurn), -sin(noiseTurn), cos(noiseTurn)) * randomVec.xy;",
    )
    .replace("ao = pow(ao, scale);", "ao = pow(smoothstep(0., 0.94, ao), scale);");
  const vertex = GTAOShader.vertexShader
    .replace("varying vec2 vUv;", "uniform vec2 uvScale;\nvarying vec2 vUv;")
    .replace("vUv = uv;", "vUv = uv * uvScale;");
  const material = new ShaderMaterial({
    defines: { ...GTAOShader.defines, SAMPLES: samples, NORMAL_VECTOR_TYPE: 1, DEPTH_SWIZZLING: "x" },
    uniforms: {
      ...structuredCloneUniforms(GTAOShader.uniforms),
      uvScale: { value: new Vector2(1, 1) },
      noiseShift: { value: new Vector2() },
      noiseTurn: { value: 0 },
    },
    vertexShader: vertex,
    fragmentShader: fragment,
    depthTest: false,
    depthWrite: false,
    blending: NoBlending,
  });
  material.uniforms.tNoise.value = generateMagicSquareNoise();
  material.uniforms.distanceExponent.value = 1;
  material.uniforms.distanceFallOff.value = 0.4;
  material.uniforms.scale.value = 2;
  return material;
}

/** Three's Poisson denoise over the occlusion, reading the same drawn corner. */
function denoiseMaterial(samples: number, noise: DataTexture) {
  const fragment = PoissonDenoiseShader.fragmentShader
    .replace("uniform int index;", "uniform int index;\nuniform vec2 uvScale;")
    .replace("vec3(screenPosition, depth) * 2.0 - 1.0", "vec3(screenPosition / uvScale, depth) * 2.0 - 1.0");
  const vertex = PoissonDenoiseShader.vertexShader
    .replace("varying vec2 vUv;", "uniform vec2 uvScale;\nvarying vec2 vUv;")
    .replace("vUv = uv;", "vUv = uv * uvScale;");
  const material = new ShaderMaterial({
    defines: {
      ...PoissonDenoiseShader.defines,
      SAMPLES: samples,
      SAMPLE_VECTORS: generatePdSamplePointInitializer(samples, 2, 1.5),
      NORMAL_VECTOR_TYPE: 1,
      DEPTH_VALUE_SOURCE: 0,
    },
    uniforms: { ...structuredCloneUniforms(PoissonDenoiseShader.uniforms), uvScale: { value: new Vector2(1, 1) } },
    vertexShader: vertex,
    fragmentShader: fragment,
    depthTest: false,
    depthWrite: false,
    blending: NoBlending,
  });
  material.uniforms.lumaPhi.value = 10;
  material.uniforms.depthPhi.value = 2;
  material.uniforms.normalPhi.value = 3;
  material.uniforms.radius.value = 4;
  material.uniforms.tNoise.value = noise;
  return material;
}

function structuredCloneUniforms(uniforms: Record<string, { value: unknown }>) {
  const out: Record<string, { value: unknown }> = {};
  for (const [k, u] of Object.entries(uniforms)) {
    const v = u.value as { clone?: () => unknown } | null;
    out[k] = { value: v && typeof v.clone === "function" ? v.clone() : v };
  }
  return out;
}

/** The denoise filter's 64 × 64 noise: a linear congruential generator, top byte per channel. */
export function denoiseNoise(): Uint8Array {
  const data = new Uint8Array(64 * 64 * 4);
  let x = 49723809;
  for (let i = 0; i < data.length; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    data[i] = x >>> 24;
  }
  return data;
}

interface NormalsCache {
  normals: WebGLRenderTarget;
  filtered: WebGLRenderTarget;
  /** What the normals hold: the frame's key, the still sample and the drawn size. */
  normalsKey: string | null;
  aoKey: string | null;
}

export class ImagePipeline {
  private settings: PipelineSettings = DEFAULT_PIPELINE;
  private view = [1, 1];
  private lineStep = 1;
  private allocation = [1, 1];
  private colour!: WebGLRenderTarget;
  private multisampled: WebGLRenderTarget | null = null;
  /**
   * The normals with their filtered occlusion, twice: for the unjittered sample (and moving
   * frames) and for the jittered ones. A still sequence restarted without a camera change, as
   * when only colours change, finds its first sample's normals still in hand.
   */
  private caches!: [NormalsCache, NormalsCache];
  private occlusion!: WebGLRenderTarget;
  private inked!: WebGLRenderTarget;
  private still!: WebGLRenderTarget;
  private readonly quad = new Mesh(new PlaneGeometry(2, 2));
  private readonly quadScene = new Scene();
  private readonly quadCamera = new Camera();
  private gtao: ShaderMaterial;
  private denoise: ShaderMaterial;
  private readonly noise: DataTexture;
  private readonly composite: ShaderMaterial;
  private readonly fxaa: ShaderMaterial;
  private readonly copy: ShaderMaterial;
  /**
   * What the still image holds: outside `unsettled`, a finished sequence of frames that showed
   * what `key` names. A frame that only recolours surfaces redraws the part of the image they
   * can reach and keeps the rest.
   */
  private held: { key: string; unsettled: PixelRect | null } | null = null;
  /** The running still sequence: what it shows, and the part of the image it redraws (null: all). */
  private sequence: { key: string; rect: PixelRect | null; whole: boolean } | null = null;
  readonly drawn = { width: 1, height: 1 };
  background = new Color(0x141416);

  constructor(
    private readonly renderer: WebGLRenderer,
    private readonly floatTargets: boolean,
  ) {
    this.quad.frustumCulled = false;
    this.quadScene.add(this.quad);
    this.noise = new DataTexture(denoiseNoise(), 64, 64, RGBAFormat, UnsignedByteType);
    this.noise.wrapS = this.noise.wrapT = RepeatWrapping;
    this.noise.needsUpdate = true;
    this.gtao = gtaoMaterial(DEFAULT_PIPELINE.ao.samples);
    this.denoise = denoiseMaterial(DEFAULT_PIPELINE.ao.denoise, this.noise);
    this.composite = pass(COMPOSITE_FRAGMENT, {
      tColour: { value: null },
      tNormal: { value: null },
      tDepth: { value: null },
      tAO: { value: null },
      texel: { value: new Vector2() },
      aoUvScale: { value: new Vector2(1, 1) },
      useAO: { value: 0 },
      useInk: { value: 0 },
      toneMap: { value: 0 },
      lineStep: { value: 1 },
      pixelScale: { value: 1 },
      orthographic: { value: 0 },
      cameraNear: { value: 0.1 },
      cameraFar: { value: 1000 },
      seed: { value: 0 },
    });
    this.fxaa = pass(FXAAShader.fragmentShader, { tDiffuse: { value: null }, resolution: { value: new Vector2() } });
    this.copy = pass(COPY_FRAGMENT, { tDiffuse: { value: null }, opacity: { value: 1 } });
    this.allocate();
  }

  configure(settings: PipelineSettings) {
    const before = this.settings;
    this.settings = settings;
    if (settings.ao.samples !== before.ao.samples) {
      this.gtao.dispose();
      this.gtao = gtaoMaterial(settings.ao.samples);
    }
    if (settings.ao.denoise !== before.ao.denoise) {
      this.denoise.dispose();
      this.denoise = denoiseMaterial(settings.ao.denoise, this.noise);
    }
    if (
      settings.msaa !== before.msaa ||
      settings.ao.scale !== before.ao.scale ||
      settings.maxScale !== before.maxScale
    ) {
      this.release();
      this.allocate();
    }
  }

  /** The view in device pixels and the ink's line step (2 on dense screens). */
  setSize(width: number, height: number, lineStep: number) {
    this.view = [Math.max(1, width), Math.max(1, height)];
    this.lineStep = lineStep;
    this.release();
    this.allocate();
  }

  get maxFactor(): number {
    return allocationFactor(this.view[0], this.view[1], this.settings.maxScale);
  }

  /** The materials of the passes after the scene's: the composite's, the FXAA's and the copy's. */
  get finishingMaterials(): ShaderMaterial[] {
    return [this.composite, this.fxaa, this.copy];
  }

  /** The ambient occlusion's materials and its filter's. */
  get occlusionMaterials(): ShaderMaterial[] {
    return [this.gtao, this.denoise];
  }

  /** Caches hold nothing after a lost context or a scene change. */
  invalidate() {
    this.held = null;
    this.sequence = null;
    for (const c of this.caches) {
      c.normalsKey = null;
      c.aoKey = null;
    }
  }

  /** How many of the canvas's pixels the last frame drew. */
  canvasPixels = 0;
  /** Whether the canvas holds the still image whole: a moving frame drawn since leaves it not. */
  private canvasHoldsStill = false;

  render(frame: PipelineFrame) {
    const r = this.renderer;
    const moving = frame.still === null;
    const [dw, dh] = drawnSize(this.view[0], this.view[1], this.settings.maxScale, frame.scale, moving);
    this.drawn.width = dw;
    this.drawn.height = dh;
    const [aw, ah] = this.allocation;
    const uv = new Vector2(dw / aw, dh / ah);
    const aoW = Math.max(1, Math.round(dw * this.settings.ao.scale));
    const aoH = Math.max(1, Math.round(dh * this.settings.ao.scale));
    const aoAllocation = [this.occlusion.width, this.occlusion.height];
    const still = frame.still ?? 0;
    const camera = frame.camera;
    const cache = this.caches[still > 0 ? 1 : 0];

    if (still > 0) {
      const [jx, jy] = JITTER[still % JITTER.length];
      camera.setViewOffset(this.view[0], this.view[1], jx, jy, this.view[0], this.view[1]);
    }
    const wantNormals = (frame.edges || frame.ao !== null) && frame.normals !== null;
    const redrawn = this.redrawn(frame, moving, still, dw, dh, camera);
    // The passes before the FXAA read their own pixel or the kept normals and depth, so they
    // redraw the FXAA's reach around what it redraws.
    const fresh = redrawn && grownRect(redrawn, FXAA_REACH, dw, dh);
    const prevClear = new Color();
    r.getClearColor(prevClear);
    const prevAlpha = r.getClearAlpha();
    try {
      if (wantNormals) {
        const key = `${frame.normalsKey}|${still}|${dw}x${dh}`;
        if (key !== cache.normalsKey) {
          this.viewport(cache.normals, dw, dh);
          r.setRenderTarget(cache.normals);
          r.setClearColor(0x000000, 0);
          r.clear(true, true, true);
          frame.normals!(r);
          cache.normalsKey = key;
          cache.aoKey = null;
        }
      }
      const useAO = wantNormals && frame.ao !== null;
      if (useAO) {
        const key = `${cache.normalsKey}|${frame.ao!.radius}|${frame.still}|${aoW}x${aoH}`;
        if (key !== cache.aoKey) {
          this.runAO(
            cache,
            camera,
            frame.ao!.radius,
            still,
            aoW,
            aoH,
            new Vector2(aoW / aoAllocation[0], aoH / aoAllocation[1]),
          );
          cache.aoKey = key;
        }
      }

      const target = moving && this.multisampled ? this.multisampled : this.colour;
      this.viewport(target, dw, dh, fresh);
      r.setRenderTarget(target);
      r.setClearColor(this.background, 0);
      r.clear(true, true, true);
      frame.colour(r);

      const c = this.composite.uniforms;
      c.tColour.value = target.texture;
      c.tNormal.value = cache.normals.texture;
      c.tDepth.value = cache.normals.depthTexture;
      c.tAO.value = cache.filtered.texture;
      c.texel.value.set(1 / aw, 1 / ah);
      c.aoUvScale.value.set(aoW / aoAllocation[0], aoH / aoAllocation[1]);
      c.useAO.value = useAO ? 1 : 0;
      c.useInk.value = frame.edges && wantNormals ? 1 : 0;
      c.toneMap.value = frame.toneMap ? 1 : 0;
      c.lineStep.value = this.lineStep;
      c.pixelScale.value = 2 / (camera.projectionMatrix.elements[5] * dh);
      c.orthographic.value = (camera as OrthographicCamera).isOrthographicCamera ? 1 : 0;
      c.cameraNear.value = camera.near;
      c.cameraFar.value = camera.far;
      c.seed.value = moving ? 0 : (still * 7.31) % 61;
      this.draw(this.composite, this.inked, dw, dh, uv, true, fresh);
      if (frame.overlay) {
        r.setRenderTarget(this.inked);
        frame.overlay(r);
      }

      this.fxaa.uniforms.tDiffuse.value = this.inked.texture;
      this.fxaa.uniforms.resolution.value.set(1 / aw, 1 / ah);
      const [vw, vh] = this.view;
      if (moving) {
        this.draw(this.fxaa, null, vw, vh, uv);
        this.canvasHoldsStill = false;
      } else {
        const stillUv = new Vector2(vw / this.still.width, vh / this.still.height);
        if (still === 0) {
          this.draw(this.fxaa, this.still, vw, vh, uv, true, redrawn);
        } else {
          this.copy.uniforms.tDiffuse.value = this.inked.texture;
          this.copy.uniforms.opacity.value = 1 / (still + 1);
          this.copy.blending = NormalBlending;
          this.copy.transparent = true;
          this.draw(this.copy, this.still, vw, vh, uv, false, redrawn);
          this.copy.blending = NoBlending;
          this.copy.transparent = false;
        }
        this.copy.uniforms.tDiffuse.value = this.still.texture;
        this.copy.uniforms.opacity.value = 1;
        // The canvas keeps its pixels between frames, so only what the still image redrew is
        // copied onto it: under software WebGL a copy of the whole view costs as much as the
        // redrawn part's own passes. After moving frames the canvas holds theirs, drawn at
        // their own scale, so the still image goes onto it whole.
        this.draw(this.copy, null, vw, vh, stillUv, true, this.canvasHoldsStill ? redrawn : null);
        this.canvasHoldsStill = true;
        if (still === this.settings.stillSamples - 1 && this.sequence?.whole)
          this.held = { key: this.sequence.key, unsettled: null };
      }
    } finally {
      if (still > 0) camera.clearViewOffset();
      r.setClearColor(prevClear, prevAlpha);
      r.setRenderTarget(null);
    }
  }

  private runAO(
    cache: NormalsCache,
    camera: ViewCamera,
    radius: number,
    still: number,
    w: number,
    h: number,
    aoUv: Vector2,
  ) {
    const g = this.gtao;
    const u = g.uniforms;
    const perspective = (camera as PerspectiveCamera).isPerspectiveCamera ? 1 : 0;
    if (g.defines.PERSPECTIVE_CAMERA !== perspective) {
      g.defines.PERSPECTIVE_CAMERA = perspective;
      g.needsUpdate = true;
    }
    u.tNormal.value = cache.normals.texture;
    u.tDepth.value = cache.normals.depthTexture;
    u.resolution.value.set(this.occlusion.width, this.occlusion.height);
    u.cameraNear.value = camera.near;
    u.cameraFar.value = camera.far;
    u.cameraProjectionMatrix.value.copy(camera.projectionMatrix);
    u.cameraProjectionMatrixInverse.value.copy(camera.projectionMatrixInverse);
    u.cameraWorldMatrix.value.copy(camera.matrixWorld);
    u.radius.value = radius;
    u.thickness.value = radius;
    u.noiseShift.value.set(((2 * still) % 5) / 5, ((3 * still) % 5) / 5);
    u.noiseTurn.value = (still * Math.PI) / (3 * Math.max(1, this.settings.stillSamples));
    const r = this.renderer;
    r.setClearColor(0xffffff, 1);
    this.viewport(this.occlusion, w, h);
    r.setRenderTarget(this.occlusion);
    r.clear(true, false, false);
    this.draw(g, this.occlusion, w, h, aoUv, false);
    const d = this.denoise.uniforms;
    d.tDiffuse.value = this.occlusion.texture;
    d.tNormal.value = cache.normals.texture;
    d.tDepth.value = cache.normals.depthTexture;
    d.resolution.value.set(this.occlusion.width, this.occlusion.height);
    d.cameraProjectionMatrixInverse.value.copy(camera.projectionMatrixInverse);
    d.index.value = still;
    this.viewport(cache.filtered, w, h);
    r.setRenderTarget(cache.filtered);
    r.clear(true, false, false);
    this.draw(this.denoise, cache.filtered, w, h, aoUv, false);
  }

  /**
   * The part of the still image this frame redraws, null for all of it. A sample 0 told that
   * only colours inside a box changed, on a still image whose finished sequence showed the same
   * view, redraws what the box's pixels reach, together with what an unfinished sequence of the
   * same kind left, and the later samples of the sequence redraw the same.
   */
  private redrawn(
    frame: PipelineFrame,
    moving: boolean,
    still: number,
    dw: number,
    dh: number,
    camera: ViewCamera,
  ): PixelRect | null {
    if (moving) {
      this.held = null;
      this.sequence = null;
      return null;
    }
    const key = [
      frame.normalsKey,
      frame.normals !== null,
      frame.edges,
      frame.toneMap,
      frame.ao?.radius ?? "",
      `${dw}x${dh}`,
      this.background.getHex(),
      this.lineStep,
      this.settings.stillSamples,
    ].join("|");
    if (still === 0) {
      const box = frame.recoloured;
      const held = this.held;
      const area =
        box && held?.key === key
          ? projectedRect(
              camera.projectionMatrix.clone().multiply(camera.matrixWorldInverse).elements,
              [box.min.x, box.min.y, box.min.z],
              [box.max.x, box.max.y, box.max.z],
              dw,
              dh,
              SILHOUETTE_MARGIN + FXAA_REACH + Math.ceil(box.pixels ?? 0),
            )
          : null;
      if (held && area) {
        const rect = held.unsettled ? unitedRect(area, held.unsettled) : area;
        held.unsettled = rect;
        this.sequence = { key, rect, whole: true };
        return rect;
      }
      this.held = null;
      this.sequence = { key, rect: null, whole: true };
      return null;
    }
    // A later sample of another view than its sequence's start: drawn whole, and the image it
    // leaves is no finished sequence.
    if (this.sequence?.key !== key) {
      this.held = null;
      this.sequence = { key, rect: null, whole: false };
    }
    return this.sequence.rect;
  }

  private viewport(target: WebGLRenderTarget, w: number, h: number, rect: PixelRect | null = null) {
    target.viewport.set(0, 0, w, h);
    if (rect) target.scissor.set(rect.x, rect.y, rect.width, rect.height);
    else target.scissor.set(0, 0, w, h);
    target.scissorTest = true;
  }

  private draw(
    material: ShaderMaterial,
    target: WebGLRenderTarget | null,
    w: number,
    h: number,
    uv: Vector2,
    clear = true,
    rect: PixelRect | null = null,
  ) {
    const r = this.renderer;
    material.uniforms.uvScale.value.copy(uv);
    this.quad.material = material;
    if (target) this.viewport(target, w, h, rect);
    r.setRenderTarget(target);
    if (!target) {
      this.canvasPixels = rect ? rect.width * rect.height : w * h;
      const pr = r.getPixelRatio();
      r.setViewport(0, 0, w / pr, h / pr);
      if (rect) {
        // In CSS pixels, which the renderer scales and rounds: a pixel more on each side keeps
        // the rounding from cutting the rectangle's edges (the canvas shows the same there).
        const x = Math.max(0, rect.x - 1);
        const y = Math.max(0, rect.y - 1);
        r.setScissor(
          x / pr,
          y / pr,
          (Math.min(w, rect.x + rect.width + 1) - x) / pr,
          (Math.min(h, rect.y + rect.height + 1) - y) / pr,
        );
        r.setScissorTest(true);
      } else r.setScissorTest(false);
    }
    if (clear && target) r.clear(true, false, false);
    r.render(this.quadScene, this.quadCamera);
    if (!target && rect) r.setScissorTest(false);
  }

  private allocate() {
    const [vw, vh] = this.view;
    const [aw, ah] = allocationSize(vw, vh, this.settings.maxScale);
    this.allocation = [aw, ah];
    const type = this.floatTargets ? HalfFloatType : UnsignedByteType;
    this.colour = new WebGLRenderTarget(aw, ah, { type, depthBuffer: true, stencilBuffer: true });
    this.multisampled =
      this.settings.msaa > 1
        ? new WebGLRenderTarget(aw, ah, { type, depthBuffer: true, stencilBuffer: true, samples: this.settings.msaa })
        : null;
    if (this.multisampled) {
      this.multisampled.resolveDepthBuffer = false;
      this.multisampled.resolveStencilBuffer = false;
    }
    const aoW = Math.max(1, Math.round(aw * this.settings.ao.scale));
    const aoH = Math.max(1, Math.round(ah * this.settings.ao.scale));
    const cache = (): NormalsCache => {
      const depth = new DepthTexture(aw, ah, UnsignedInt248Type);
      depth.format = DepthStencilFormat;
      return {
        normals: new WebGLRenderTarget(aw, ah, {
          type: UnsignedByteType,
          minFilter: NearestFilter,
          magFilter: NearestFilter,
          depthBuffer: true,
          stencilBuffer: true,
          depthTexture: depth,
        }),
        filtered: new WebGLRenderTarget(aoW, aoH, { type: UnsignedByteType, depthBuffer: false }),
        normalsKey: null,
        aoKey: null,
      };
    };
    this.caches = [cache(), cache()];
    this.occlusion = new WebGLRenderTarget(aoW, aoH, { type: UnsignedByteType, depthBuffer: false });
    this.inked = new WebGLRenderTarget(aw, ah, { type: UnsignedByteType, depthBuffer: false });
    this.still = new WebGLRenderTarget(vw, vh, { type, depthBuffer: false });
    this.invalidate();
  }

  private release() {
    for (const t of [
      this.colour,
      this.multisampled,
      ...this.caches.flatMap((c) => [c.normals, c.filtered]),
      this.occlusion,
      this.inked,
      this.still,
    ])
      t?.dispose();
  }

  dispose() {
    this.release();
    this.gtao.dispose();
    this.denoise.dispose();
    this.composite.dispose();
    this.fxaa.dispose();
    this.copy.dispose();
    this.noise.dispose();
    this.quad.geometry.dispose();
  }
}

/** Disjoint timer queries around moving frames; results arrive frames later, in order. */
export class FrameTimer {
  private readonly ext: { TIME_ELAPSED_EXT: number; GPU_DISJOINT_EXT: number } | null;
  private open: WebGLQuery | null = null;
  private waiting: WebGLQuery[] = [];

  constructor(private readonly gl: WebGL2RenderingContext) {
    this.ext = gl.getExtension("EXT_disjoint_timer_query_webgl2");
  }

  get available() {
    return this.ext !== null;
  }

  begin(): boolean {
    if (!this.ext || this.open || this.waiting.length > 6) return false;
    const q = this.gl.createQuery();
    if (!q) return false;
    this.gl.beginQuery(this.ext.TIME_ELAPSED_EXT, q);
    this.open = q;
    return true;
  }

  end() {
    if (!this.ext || !this.open) return;
    this.gl.endQuery(this.ext.TIME_ELAPSED_EXT);
    this.waiting.push(this.open);
    this.open = null;
  }

  /** Finished timings in ms, oldest first; a disjoint event spoils the ones waiting. */
  collect(): number[] {
    const out: number[] = [];
    if (!this.ext) return out;
    const gl = this.gl;
    while (this.waiting.length) {
      const q = this.waiting[0];
      if (!gl.getQueryParameter(q, gl.QUERY_RESULT_AVAILABLE)) break;
      this.waiting.shift();
      const disjoint = gl.getParameter(this.ext.GPU_DISJOINT_EXT);
      if (!disjoint) out.push(Number(gl.getQueryParameter(q, gl.QUERY_RESULT)) / 1e6);
      gl.deleteQuery(q);
    }
    return out;
  }
}
