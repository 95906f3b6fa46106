// How things look in the viewport: lights and environment of the two looks, filament
// materials, the backdrop, the bed plate with its grid, the build-volume edges and the soft
// contact shadow under the model. The stage owns these objects and calls them each frame.
import {
  AlwaysStencilFunc,
  AmbientLight,
  BackSide,
  BufferAttribute,
  BufferGeometry,
  Color,
  CubeUVReflectionMapping,
  DirectionalLight,
  DecrementWrapStencilOp,
  DoubleSide,
  FrontSide,
  IncrementWrapStencilOp,
  LineBasicMaterial,
  LineSegments,
  Material,
  Mesh,
  MeshBasicMaterial,
  MeshLambertMaterial,
  MeshNormalMaterial,
  MeshPhysicalMaterial,
  OrthographicCamera,
  PlaneGeometry,
  NotEqualStencilFunc,
  PMREMGenerator,
  ReplaceStencilOp,
  Scene,
  ShaderMaterial,
  Texture,
  Vector3,
  WebGLRenderer,
  WebGLRenderTarget,
  type Camera,
  type Plane,
  type Side,
  type StencilOp,
} from "three";
import { RoomEnvironment } from "three/examples/jsm/environments/RoomEnvironment.js";
import { volumeEdges, farSides } from "./edges";
import { surfaceOf, type ViewTheme } from "./palette";

export type Look = "realistic" | "flat";
export type Variant = "surface" | "cap";

// ---- lights -------------------------------------------------------------------------------

export class Lights {
  readonly key = new DirectionalLight(0xffffff, 1.3);
  readonly ambient = new AmbientLight(0xffffff, 0);
  private environment: WebGLRenderTarget | null = null;
  // The size the room was built for: its target's width is not a function of it alone (the
  // prefilter widens small rooms), so it is remembered rather than read back.
  private builtSize = 0;

  constructor(private readonly scene: Scene) {
    scene.add(this.key, this.key.target, this.ambient);
  }

  // The room is prefiltered at the first frame that needs it, not when the look is set: under
  // software WebGL its passes take seconds, which a stage that draws nothing yet need not wait for.
  private wanted: { renderer: WebGLRenderer; size: number } | null = null;

  apply(look: Look, renderer: WebGLRenderer, environmentSize: number) {
    if (look === "realistic") {
      this.key.intensity = 1.3;
      this.ambient.intensity = 0;
      this.wanted = { renderer, size: environmentSize };
      this.scene.environmentIntensity = 0.75;
      this.scene.environmentRotation.set(Math.PI / 2, 0, 0);
    } else {
      this.key.intensity = 0.3 * Math.PI;
      this.ambient.intensity = 0.72 * Math.PI;
      this.wanted = null;
      this.scene.environment = null;
    }
  }

  /** Builds the room the look asks for, if it is not built yet; called before each frame. */
  prepare() {
    const wanted = this.wanted;
    if (!wanted) return;
    if (!this.environment || this.builtSize !== wanted.size) this.rebuild(wanted.renderer, wanted.size);
    this.scene.environment = this.environment!.texture;
  }

  /**
   * Lays a texture shaped as the room the look asks for (its mapping and size, no pixels) in
   * the scene's environment, for linking the surfaces' programs before the room is built;
   * answers the function that takes it away again. Nothing when the room is built or not wanted.
   */
  standIn(): () => void {
    const wanted = this.wanted;
    if (!wanted || this.environment) return () => {};
    const cube = 2 ** Math.floor(Math.log2(wanted.size));
    const texture = new Texture();
    texture.mapping = CubeUVReflectionMapping;
    texture.image = { width: 3 * Math.max(cube, 16 * 7), height: 4 * cube };
    const before = this.scene.environment;
    this.scene.environment = texture;
    return () => {
      this.scene.environment = before;
      texture.dispose();
    };
  }

  /** A studio room, prefiltered; rebuilt after a lost context. */
  rebuild(renderer: WebGLRenderer, size: number) {
    this.environment?.dispose();
    const pmrem = new PMREMGenerator(renderer);
    const room = new RoomEnvironment();
    this.environment = pmrem.fromScene(room, 0.04, 0.1, 100, { size });
    this.builtSize = size;
    room.dispose?.();
    pmrem.dispose();
  }

  /** The key light sits 100 mm from the target, turned with the camera. */
  follow(camera: Camera, target: Vector3) {
    const offset = new Vector3(-0.45, 1, 0.35).normalize().applyQuaternion(camera.quaternion).multiplyScalar(100);
    this.key.position.copy(target).add(offset);
    this.key.target.position.copy(target);
    this.key.target.updateMatrixWorld();
  }

  dispose() {
    this.environment?.dispose();
  }
}

// ---- materials ----------------------------------------------------------------------------

export class Materials {
  private cache = new Map<string, Material>();
  private used = new Set<string>();
  clipping: Plane[] = [];
  /** The caps' hatch period in device pixels, shared by every cap material. */
  readonly hatch = { value: 9 };

  surface(look: Look, colour: string, material: string | undefined, variant: Variant = "surface"): Material {
    const s = surfaceOf(material);
    const key = `${look}|${variant}|${colour}|${s.roughness}|${s.metalness}|${s.specular}|${s.clearcoat}|${s.opacity}`;
    this.used.add(key);
    let m = this.cache.get(key);
    if (!m) {
      m = surfaceMaterial(look, colour, s, variant === "surface");
      if (variant === "cap") capMaterial(m, this.hatch);
      this.cache.set(key, m);
    }
    m.clippingPlanes = variant === "surface" ? this.clipping : null;
    return m;
  }

  /**
   * A surface of the filament without a material name in `look`, outside the cache (so that no
   * sweep frees it): it has the program of every such surface, whatever its colour.
   */
  standIn(look: Look): Material {
    const m = surfaceMaterial(look, "#808080", surfaceOf(undefined), true);
    m.clippingPlanes = this.clipping;
    return m;
  }

  /**
   * X-ray: see-through and double-sided, without depth writes; brighter and more opaque where
   * the surface turns away from the eye (e = 1 − |n · v|): colour × (0.5 + 0.3 e), opacity
   * 0.12 + 0.6 e².
   */
  xray(colour: string): Material {
    const key = `xray|${colour}`;
    this.used.add(key);
    let m = this.cache.get(key);
    if (!m) {
      m = new ShaderMaterial({
        uniforms: { colour: { value: new Color(colour) } },
        vertexShader: /* glsl */ `#include <clipping_planes_pars_vertex>
          varying vec3 vNormal;
          varying vec3 vView;
          void main() {
            #include <begin_vertex>
            #include <project_vertex>
            #include <clipping_planes_vertex>
            vNormal = normalize(normalMatrix * normal);
            vView = isOrthographic ? vec3(0.0, 0.0, 1.0) : normalize(-mvPosition.xyz);
          }`,
        fragmentShader: /* glsl */ `#include <clipping_planes_pars_fragment>
          uniform vec3 colour;
          varying vec3 vNormal;
          varying vec3 vView;
          void main() {
            #include <clipping_planes_fragment>
            float e = 1.0 - abs(dot(normalize(vNormal), normalize(vView)));
            gl_FragColor = vec4(colour * (0.5 + 0.3 * e), 0.12 + 0.6 * e * e);
          }`,
        transparent: true,
        depthWrite: false,
        side: DoubleSide,
        clipping: true,
      });
      this.cache.set(key, m);
    }
    m.clippingPlanes = this.clipping;
    return m;
  }

  /**
   * Overhangs: one grey surface with the default values, marking pixels whose surface (from the
   * screen-space derivatives of the world position, turned toward the eye) faces down more than
   * the threshold from vertical, above 0.02 mm, orange to deep red by how far past it they are.
   * `threshold` is shared by every overhang material (its sine, set by the view settings).
   */
  readonly threshold = { value: Math.sin((45 * Math.PI) / 180) };

  overhang(look: Look): Material {
    const key = `overhang|${look}`;
    this.used.add(key);
    let m = this.cache.get(key);
    if (!m) {
      const base = new Color("#A9B0A8");
      m =
        look === "flat"
          ? new MeshLambertMaterial({ color: base })
          : new MeshPhysicalMaterial({ color: base, roughness: 0.7, metalness: 0, specularIntensity: 0.5 });
      const threshold = this.threshold;
      m.onBeforeCompile = (shader) => {
        shader.uniforms.overhangSin = threshold;
        shader.vertexShader = shader.vertexShader
          .replace("#include <common>", "#include <common>\nvarying vec3 vOverhangWorld;")
          .replace(
            "#include <worldpos_vertex>",
            "#include <worldpos_vertex>\nvOverhangWorld = (modelMatrix * vec4(transformed, 1.0)).xyz;",
          );
        shader.fragmentShader = shader.fragmentShader
          .replace("#include <common>", "#include <common>\nvarying vec3 vOverhangWorld;\nuniform float overhangSin;")
          .replace(
            "#include <color_fragment>",
            /* glsl */ `#include <color_fragment>
            {
              vec3 n = normalize(cross(dFdx(vOverhangWorld), dFdy(vOverhangWorld)));
              vec3 eye = isOrthographic ? -vec3(viewMatrix[0][2], viewMatrix[1][2], viewMatrix[2][2]) : vOverhangWorld - cameraPosition;
              if (dot(n, eye) > 0.0) n = -n;
              float d = -n.z;
              if (d > overhangSin && vOverhangWorld.z > 0.02) {
                float t = asin(overhangSin);
                float heat = clamp((asin(min(d, 1.0)) - t) / max(1.5707963 - t, 0.001), 0.0, 1.0);
                diffuseColor.rgb = mix(vec3(0.95, 0.42, 0.02), vec3(0.62, 0.015, 0.02), heat);
              }
            }`,
          );
      };
      m.customProgramCacheKey = () => `overhang|${look}`;
      this.cache.set(key, m);
    }
    m.clippingPlanes = this.clipping;
    return m;
  }

  /** Frees the materials the last re-materialisation did not ask for. */
  sweep() {
    for (const [key, m] of this.cache) {
      if (!this.used.has(key)) {
        m.dispose();
        this.cache.delete(key);
      }
    }
    this.used.clear();
  }

  dispose() {
    for (const m of this.cache.values()) m.dispose();
    this.cache.clear();
  }
}

/** A filament's surface in a look; a see-through filament's surface (not its cut face) lets light through. */
function surfaceMaterial(look: Look, colour: string, s: ReturnType<typeof surfaceOf>, seeThrough: boolean): Material {
  const m =
    look === "flat"
      ? new MeshLambertMaterial({ color: new Color(colour) })
      : new MeshPhysicalMaterial({
          color: new Color(colour),
          roughness: s.roughness,
          metalness: s.metalness,
          specularIntensity: s.specular,
          clearcoat: s.clearcoat,
          clearcoatRoughness: 0.2,
        });
  if (seeThrough && s.opacity < 1) {
    m.transparent = true;
    m.opacity = s.opacity;
  }
  return m;
}

/**
 * A cut face: double-sided, drawn only where the stencil passes left a count (and zeroing it
 * there), with diagonal stripes 14% darker over a fifth of each hatch period.
 */
function capMaterial(m: Material, hatch: { value: number }) {
  m.side = DoubleSide;
  m.stencilWrite = true;
  m.stencilRef = 0;
  m.stencilFunc = NotEqualStencilFunc;
  m.stencilFail = ReplaceStencilOp;
  m.stencilZFail = ReplaceStencilOp;
  m.stencilZPass = ReplaceStencilOp;
  m.onBeforeCompile = (shader) => {
    shader.uniforms.capHatch = hatch;
    shader.fragmentShader = shader.fragmentShader
      .replace("#include <common>", "#include <common>\nuniform float capHatch;")
      .replace(
        "#include <color_fragment>",
        "#include <color_fragment>\nif (mod(gl_FragCoord.x + gl_FragCoord.y, capHatch) < 0.2 * capHatch) diffuseColor.rgb *= 0.86;",
      );
  };
  m.customProgramCacheKey = () => "cap";
}

/** The caps' material in the normals pass: double-sided, under the caps' stencil test. */
export function capNormalMaterial(): Material {
  const m = new MeshNormalMaterial({ side: DoubleSide });
  m.stencilWrite = true;
  m.stencilRef = 0;
  m.stencilFunc = NotEqualStencilFunc;
  m.stencilFail = ReplaceStencilOp;
  m.stencilZFail = ReplaceStencilOp;
  m.stencilZPass = ReplaceStencilOp;
  return m;
}

/** The stencil passes that count, per pixel, how often a view ray crosses a mesh's cut solid. */
export function stencilPasses(clipping: Plane[]): { back: Material; front: Material } {
  const pass = (side: Side, op: StencilOp) =>
    new MeshBasicMaterial({
      side,
      colorWrite: false,
      depthWrite: false,
      depthTest: false,
      stencilWrite: true,
      stencilFunc: AlwaysStencilFunc,
      stencilFail: op,
      stencilZFail: op,
      stencilZPass: op,
      clippingPlanes: clipping,
    });
  return { back: pass(BackSide, IncrementWrapStencilOp), front: pass(FrontSide, DecrementWrapStencilOp) };
}

// ---- backdrop and bed ---------------------------------------------------------------------

const CLIP_VERTEX = /* glsl */ `varying vec2 vUv; void main() { vUv = uv; gl_Position = vec4(position.xy, 1.0, 1.0); }`;

/** A full-screen blend from the bottom to the top colour, behind everything, alpha 0. */
export function backdrop(): Mesh<PlaneGeometry, ShaderMaterial> {
  const mesh = new Mesh(
    new PlaneGeometry(2, 2),
    new ShaderMaterial({
      uniforms: { top: { value: new Color() }, bottom: { value: new Color() } },
      vertexShader: CLIP_VERTEX,
      fragmentShader: /* glsl */ `uniform vec3 top; uniform vec3 bottom; varying vec2 vUv;
        void main() { gl_FragColor = vec4(mix(bottom, top, smoothstep(0.0, 1.0, vUv.y)), 0.0); }`,
      depthTest: false,
      depthWrite: false,
    }),
  );
  mesh.frustumCulled = false;
  mesh.renderOrder = -100;
  return mesh;
}

const BED_FRAGMENT = /* glsl */ `
  uniform vec3 bed; uniform vec3 grid; uniform vec3 gridStrong; uniform vec3 bedEdge;
  uniform vec2 size; uniform float lineWidth; uniform float taps;
  varying vec3 world;

  float lines(vec2 p, float spacing, float width, vec2 perPixel) {
    vec2 d = abs(fract(p / spacing + 0.5) - 0.5) * spacing / perPixel;
    float dist = min(d.x, d.y);
    return 1.0 - smoothstep(width / 2.0 - 0.5, width / 2.0 + 0.5, dist);
  }

  vec3 shade(vec2 p, vec2 perPixel) {
    float cellsPerPixel = max(perPixel.x, perPixel.y);
    float minor = lines(p, 10.0, lineWidth, perPixel) * (1.0 - smoothstep(0.12, 0.35, cellsPerPixel / 10.0));
    float major = lines(p, 50.0, 1.25 * lineWidth, perPixel) * (1.0 - smoothstep(0.25, 0.6, cellsPerPixel / 50.0));
    vec3 c = mix(bed, grid, minor);
    c = mix(c, gridStrong, major);
    vec2 toBorder = (size / 2.0 - abs(p)) / perPixel;
    float border = 1.0 - smoothstep(0.6, 1.6, min(toBorder.x, toBorder.y));
    return mix(c, bedEdge, border);
  }

  void main() {
    vec2 p = world.xy;
    vec2 perPixel = max(fwidth(p), vec2(1e-6));
    vec3 c;
    if (taps > 1.5) {
      vec2 dx = dFdx(p) * 0.25;
      vec2 dy = dFdy(p) * 0.25;
      c = 0.25 * (shade(p - dx - dy, perPixel) + shade(p + dx - dy, perPixel) + shade(p - dx + dy, perPixel) + shade(p + dx + dy, perPixel));
    } else {
      c = shade(p, perPixel);
    }
    gl_FragColor = vec4(c, 0.0);
  }`;

/** The bed plate at z = 0 with 10 and 50 mm lines, anti-aliased by screen-space derivatives. */
export function bedPlate(): Mesh<PlaneGeometry, ShaderMaterial> {
  const mesh = new Mesh(
    new PlaneGeometry(1, 1),
    new ShaderMaterial({
      uniforms: {
        bed: { value: new Color() },
        grid: { value: new Color() },
        gridStrong: { value: new Color() },
        bedEdge: { value: new Color() },
        size: { value: new Vector3(256, 256).clone() },
        lineWidth: { value: 1 },
        taps: { value: 1 },
      },
      vertexShader: /* glsl */ `varying vec3 world;
        void main() { vec4 w = modelMatrix * vec4(position, 1.0); world = w.xyz; gl_Position = projectionMatrix * viewMatrix * w; }`,
      fragmentShader: BED_FRAGMENT,
      depthTest: false,
      depthWrite: false,
      side: DoubleSide,
    }),
  );
  mesh.renderOrder = -90;
  return mesh;
}

/** The build volume's twelve edges, fading with height; `update` shows the far ones. */
export class VolumeEdges {
  readonly lines: LineSegments<BufferGeometry, LineBasicMaterial>;
  private size: [number, number, number] = [256, 256, 256];

  constructor() {
    this.lines = new LineSegments(
      new BufferGeometry(),
      new LineBasicMaterial({ vertexColors: true, transparent: true, depthWrite: false }),
    );
    this.lines.renderOrder = -80;
    this.resize(this.size);
  }

  resize(size: [number, number, number]) {
    this.size = size;
    this.lines.geometry.dispose();
    this.lines.geometry = new BufferGeometry();
    const edges = volumeEdges(...size);
    const positions = new Float32Array(edges.length * 6);
    edges.forEach((e, i) => positions.set([...e.from, ...e.to], 6 * i));
    this.lines.geometry.setAttribute("position", new BufferAttribute(positions, 3));
    this.lines.geometry.setAttribute("color", new BufferAttribute(new Float32Array(edges.length * 8), 4));
  }

  /** Colours each shown edge by the theme, alpha 1 − 0.55 × z/Z; the near edges get alpha 0. */
  update(theme: ViewTheme, camera: { position: Vector3; direction: Vector3; orthographic: boolean }) {
    const far = farSides(this.size, {
      position: camera.position.toArray() as [number, number, number],
      direction: camera.direction.toArray() as [number, number, number],
      orthographic: camera.orthographic,
    });
    const edges = volumeEdges(...this.size);
    const colour = new Color(theme.bedEdge);
    const opacity = theme.dark ? 0.5 : 0.32;
    const colours = this.lines.geometry.getAttribute("color") as BufferAttribute;
    edges.forEach((e, i) => {
      const shown = far.has(e.sides[0]) || far.has(e.sides[1]);
      for (const [k, p] of [e.from, e.to].entries()) {
        const alpha = shown ? opacity * (1 - (0.55 * p[2]) / this.size[2]) : 0;
        colours.setXYZW(2 * i + k, colour.r, colour.g, colour.b, alpha);
      }
    });
    colours.needsUpdate = true;
  }
}

// ---- contact shadow -----------------------------------------------------------------------

const BLUR_WEIGHTS = [0.227027027, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162];

function blurMaterial() {
  return new ShaderMaterial({
    uniforms: { tDiffuse: { value: null }, direction: { value: new Vector3() } },
    vertexShader: CLIP_VERTEX,
    fragmentShader: /* glsl */ `uniform sampler2D tDiffuse; uniform vec3 direction; varying vec2 vUv;
      const float w[5] = float[5](${BLUR_WEIGHTS.join(", ")});
      void main() {
        float a = texture2D(tDiffuse, vUv).a * w[0];
        for (int i = 1; i < 5; i++) {
          a += texture2D(tDiffuse, vUv + direction.xy * float(i)).a * w[i];
          a += texture2D(tDiffuse, vUv - direction.xy * float(i)).a * w[i];
        }
        gl_FragColor = vec4(0.0, 0.0, 0.0, a);
      }`,
    depthTest: false,
    depthWrite: false,
  });
}

/**
 * The soft shadow under the model: the casters drawn from below with alpha falling off with
 * height, blurred tight and wide (and broad in soft mode), laid on the bed as a plane that
 * darkens the colour and leaves its alpha alone.
 */
export class ContactShadow {
  readonly plane: Mesh<PlaneGeometry, ShaderMaterial>;
  private tight: WebGLRenderTarget;
  private wide: WebGLRenderTarget;
  private ambient: WebGLRenderTarget;
  private scratch: WebGLRenderTarget[];
  private readonly camera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);
  private readonly depthMaterial: ShaderMaterial;
  private readonly blur = blurMaterial();
  private readonly quad = new Mesh(new PlaneGeometry(2, 2));
  private readonly quadScene = new Scene();
  // Quad passes draw layer 0; the casters' camera sees only the caster layer.
  private readonly quadCamera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);
  private soft = false;
  dirty = true;

  constructor() {
    this.quad.frustumCulled = false;
    this.quadScene.add(this.quad);
    this.depthMaterial = new ShaderMaterial({
      uniforms: { reach: { value: 10 } },
      vertexShader: /* glsl */ `#include <clipping_planes_pars_vertex>
        varying float height;
        void main() { vec4 w = modelMatrix * vec4(position, 1.0); height = w.z; vec4 mvPosition = viewMatrix * w;
          gl_Position = projectionMatrix * mvPosition;
          #include <clipping_planes_vertex>
        }`,
      fragmentShader: /* glsl */ `#include <clipping_planes_pars_fragment>
        uniform float reach; varying float height;
        void main() {
          #include <clipping_planes_fragment>
          float k = clamp(1.0 - height / reach, 0.0, 1.0); gl_FragColor = vec4(0.0, 0.0, 0.0, k * k); }`,
      side: DoubleSide,
      clipping: true,
    });
    this.plane = new Mesh(
      new PlaneGeometry(1, 1),
      new ShaderMaterial({
        uniforms: {
          tTight: { value: null },
          tWide: { value: null },
          tAmbient: { value: null },
          colour: { value: new Color() },
          strength: { value: 0.9 },
          soft: { value: 0 },
        },
        vertexShader: /* glsl */ `varying vec2 vUv; void main() { vUv = vec2(1.0 - uv.x, uv.y); gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }`,
        fragmentShader: /* glsl */ `uniform sampler2D tTight; uniform sampler2D tWide; uniform sampler2D tAmbient;
          uniform vec3 colour; uniform float strength; uniform float soft; varying vec2 vUv;
          void main() {
            float t = texture2D(tTight, vUv).a; float w = texture2D(tWide, vUv).a; float a = texture2D(tAmbient, vUv).a;
            float alpha = soft > 0.5 ? strength * min(1.0, 0.55 * t + 0.75 * w + 0.3 * a) : strength * min(1.0, 0.6 * t + 0.9 * w);
            gl_FragColor = vec4(colour, alpha);
          }`,
        transparent: true,
        depthWrite: false,
      }),
    );
    this.plane.renderOrder = -70;
    // Blend over the colour, keep the target's alpha: the background stays untouched by the
    // tone curve.
    const m = this.plane.material;
    m.blending = 5; // CustomBlending
    m.blendSrc = 204; // SrcAlphaFactor
    m.blendDst = 205; // OneMinusSrcAlphaFactor
    m.blendSrcAlpha = 200; // ZeroFactor
    m.blendDstAlpha = 201; // OneFactor
    this.tight = this.target(512);
    this.wide = this.target(256);
    this.ambient = this.target(128);
    this.scratch = [];
    this.configure(512, false);
  }

  private target(size: number) {
    return new WebGLRenderTarget(size, size, { depthBuffer: true });
  }

  /** The materials a shadow is drawn with: the casters', the blur's and the plane's. */
  get drawing(): { casters: Material; blur: Material; plane: Material } {
    return { casters: this.depthMaterial, blur: this.blur, plane: this.plane.material };
  }

  configure(size: number, soft: boolean) {
    this.soft = soft;
    for (const t of [this.tight, this.wide, this.ambient, ...this.scratch]) t.dispose();
    this.tight = this.target(size);
    this.wide = this.target(Math.max(64, size / 2));
    this.ambient = this.target(Math.max(32, size / 4));
    this.scratch = [this.target(size), this.target(Math.max(64, size / 2)), this.target(Math.max(32, size / 4))];
    const u = this.plane.material.uniforms;
    u.tTight.value = this.tight.texture;
    u.tWide.value = this.wide.texture;
    u.tAmbient.value = this.ambient.texture;
    u.soft.value = soft ? 1 : 0;
    this.dirty = true;
  }

  theme(theme: ViewTheme) {
    const u = this.plane.material.uniforms;
    u.colour.value.set(theme.dark ? "#000000" : "#0d211d");
    u.strength.value = theme.dark ? 0.9 : 0.8;
  }

  /** Draws the shadow for the casters on `layer` within `box`; hides it for an empty box. */
  update(
    renderer: WebGLRenderer,
    scene: Scene,
    layer: number,
    box: { min: Vector3; max: Vector3 } | null,
    clipping: Plane[],
  ) {
    if (!box || box.max.z <= 0 || box.min.x > box.max.x) {
      this.plane.visible = false;
      return;
    }
    this.plane.visible = true;
    if (!this.dirty) return;
    this.dirty = false;
    const i = Math.max(box.max.x - box.min.x, box.max.y - box.min.y);
    const height = box.max.z - Math.max(0, box.min.z);
    const o = 0.8 * i + 4;
    const reach = Math.min(100, Math.max(3, 0.45 * Math.max(i, height)));
    const cx = (box.min.x + box.max.x) / 2;
    const cy = (box.min.y + box.max.y) / 2;
    this.plane.position.set(cx, cy, 0);
    this.plane.scale.set(2 * o, 2 * o, 1);
    const cam = this.camera;
    cam.left = -o;
    cam.right = o;
    cam.top = o;
    cam.bottom = -o;
    cam.near = 0;
    cam.far = reach + 1;
    cam.position.set(cx, cy, 0);
    cam.up.set(0, 1, 0);
    cam.lookAt(cx, cy, 1);
    cam.updateProjectionMatrix();
    cam.layers.set(layer);
    this.depthMaterial.uniforms.reach.value = reach;
    this.depthMaterial.clippingPlanes = clipping;

    const before = {
      target: renderer.getRenderTarget(),
      override: scene.overrideMaterial,
      background: scene.background,
      alpha: renderer.getClearAlpha(),
    };
    const clear = new Color();
    renderer.getClearColor(clear);
    scene.overrideMaterial = this.depthMaterial;
    scene.background = null;
    renderer.setRenderTarget(this.tight);
    renderer.setClearColor(0x000000, 0);
    renderer.clear(true, true, true);
    renderer.render(scene, cam);
    scene.overrideMaterial = before.override;
    scene.background = before.background;

    const f = (mm: number) => mm / (2 * o);
    this.copyInto(renderer, this.tight, this.wide);
    this.blurTwice(renderer, this.wide, this.scratch[1], f(Math.max(6, 0.12 * i) / 1.5));
    this.blurTwice(renderer, this.tight, this.scratch[0], f(Math.max(1.5, 0.035 * i) / 1.5), !this.soft);
    if (this.soft) {
      this.copyInto(renderer, this.tight, this.ambient);
      this.blurTwice(renderer, this.ambient, this.scratch[2], f(Math.max(14, 0.3 * i) / 1.5));
    }
    renderer.setRenderTarget(before.target);
    renderer.setClearColor(clear, before.alpha);
  }

  private copyInto(renderer: WebGLRenderer, from: WebGLRenderTarget, to: WebGLRenderTarget) {
    this.pass(renderer, from, to, 0, 0);
  }

  /** A blur of `amount` texture units, then (unless `once`) of half that; each horizontal then vertical. */
  private blurTwice(
    renderer: WebGLRenderer,
    target: WebGLRenderTarget,
    scratch: WebGLRenderTarget,
    amount: number,
    once = false,
  ) {
    for (const a of once ? [amount] : [amount, amount / 2]) {
      const step = a / 4;
      this.pass(renderer, target, scratch, step, 0);
      this.pass(renderer, scratch, target, 0, step);
    }
  }

  private pass(renderer: WebGLRenderer, from: WebGLRenderTarget, to: WebGLRenderTarget, dx: number, dy: number) {
    this.blur.uniforms.tDiffuse.value = from.texture;
    this.blur.uniforms.direction.value.set(dx, dy, 0);
    this.quad.material = this.blur;
    renderer.setRenderTarget(to);
    renderer.clear(true, true, true);
    renderer.render(this.quadScene, this.quadCamera);
  }

  dispose() {
    for (const t of [this.tight, this.wide, this.ambient, ...this.scratch]) t.dispose();
    this.depthMaterial.dispose();
    this.blur.dispose();
    this.plane.material.dispose();
    this.plane.geometry.dispose();
    this.quad.geometry.dispose();
  }
}
