// A short WebGL 2 measurement of the adapter: fill rate of a 12-tap shader, triangle rate of a
// rotated wave grid, and the cost of 4× multisampling. Each timing waits for the card by
// reading one pixel back. It runs between the viewport's frames, when the page is idle.
import type { BenchmarkResult } from "./adapter";

export interface BenchmarkHooks {
  /** Milliseconds since the viewport last drew, or Infinity when it has not drawn. */
  sinceDraw(): number;
  now?(): number;
}

const SIZE = 1024;
const GRID = 193;

function compile(gl: WebGL2RenderingContext, vertex: string, fragment: string): WebGLProgram {
  const program = gl.createProgram()!;
  for (const [type, source] of [
    [gl.VERTEX_SHADER, vertex],
    [gl.FRAGMENT_SHADER, fragment],
  ] as const) {
    const shader = gl.createShader(type)!;
    gl.shaderSource(shader, `#version 300 es\nprecision highp float;\n${source}`);
    gl.compileShader(shader);
    gl.attachShader(program, shader);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS))
    throw new Error(gl.getProgramInfoLog(program) ?? "shader link failed");
  return program;
}

function target(gl: WebGL2RenderingContext, format: number, samples: number): WebGLFramebuffer {
  const fb = gl.createFramebuffer()!;
  gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
  const colour = gl.createRenderbuffer()!;
  gl.bindRenderbuffer(gl.RENDERBUFFER, colour);
  if (samples > 1) gl.renderbufferStorageMultisample(gl.RENDERBUFFER, samples, format, SIZE, SIZE);
  else gl.renderbufferStorage(gl.RENDERBUFFER, format, SIZE, SIZE);
  gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, colour);
  const depth = gl.createRenderbuffer()!;
  gl.bindRenderbuffer(gl.RENDERBUFFER, depth);
  if (samples > 1) gl.renderbufferStorageMultisample(gl.RENDERBUFFER, samples, gl.DEPTH24_STENCIL8, SIZE, SIZE);
  else gl.renderbufferStorage(gl.RENDERBUFFER, gl.DEPTH24_STENCIL8, SIZE, SIZE);
  gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.DEPTH_STENCIL_ATTACHMENT, gl.RENDERBUFFER, depth);
  return fb;
}

const idle = () =>
  new Promise<void>((done) => {
    const w = globalThis as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => void };
    if (w.requestIdleCallback) w.requestIdleCallback(() => done(), { timeout: 400 });
    else setTimeout(done, 0);
  });

async function quiet(hooks: BenchmarkHooks) {
  await idle();
  for (let waited = 0; waited < 2000 && hooks.sinceDraw() < 120; waited += 60) {
    await new Promise((next) => setTimeout(next, 60));
  }
}

export async function runBenchmark(hooks: BenchmarkHooks): Promise<BenchmarkResult> {
  const now = hooks.now ?? (() => performance.now());
  const started = now();
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const gl = canvas.getContext("webgl2", { powerPreference: "high-performance", antialias: false, depth: false });
  if (!gl) throw new Error("no WebGL 2 context");
  try {
    const float = !!(gl.getExtension("EXT_color_buffer_float") || gl.getExtension("EXT_color_buffer_half_float"));
    const maxSamples = Number(gl.getParameter(gl.MAX_SAMPLES));
    const readback = target(gl, gl.RGBA8, 0);
    const colour = target(gl, float ? gl.RGBA16F : gl.RGBA8, 0);
    const multisampled = maxSamples > 1 ? target(gl, float ? gl.RGBA16F : gl.RGBA8, Math.min(4, maxSamples)) : null;

    const fill = compile(
      gl,
      "void main(){vec2 p=vec2((gl_VertexID<<1)&2,gl_VertexID&2);gl_Position=vec4(p*2.0-1.0,0,1);}",
      `uniform sampler2D noise;out vec4 colour;void main(){vec2 uv=gl_FragCoord.xy/64.0;vec4 s=vec4(0);
       for(int i=0;i<12;i++){vec4 n=texture(noise,uv+float(i)*0.173);s+=n*n.yzwx+sin(n*6.2831);uv=uv*1.03+n.xy*0.01;}
       colour=s/12.0;}`,
    );
    const noise = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, noise);
    const bytes = new Uint8Array(64 * 64 * 4);
    let x = 49723809;
    for (let i = 0; i < bytes.length; i++) {
      x = (Math.imul(x, 1664525) + 1013904223) | 0;
      bytes[i] = x >>> 24;
    }
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 64, 64, 0, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.REPEAT);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.REPEAT);

    const wave = compile(
      gl,
      `in vec2 at;uniform float turn;out float h;void main(){float z=0.1*sin(at.x*20.0)*cos(at.y*20.0);
       float c=cos(turn),s=sin(turn);vec2 p=mat2(c,-s,s,c)*(at-0.5);h=z;gl_Position=vec4(p*1.6,z,1);}`,
      "in float h;out vec4 colour;void main(){colour=vec4(h+0.5,0.5,0.5,1);}",
    );
    const vertices = new Float32Array(GRID * GRID * 2);
    for (let j = 0; j < GRID; j++)
      for (let i = 0; i < GRID; i++) vertices.set([i / (GRID - 1), j / (GRID - 1)], 2 * (j * GRID + i));
    const indices = new Uint32Array((GRID - 1) * (GRID - 1) * 6);
    let k = 0;
    for (let j = 0; j + 1 < GRID; j++) {
      for (let i = 0; i + 1 < GRID; i++) {
        const a = j * GRID + i;
        indices.set([a, a + 1, a + GRID + 1, a, a + GRID + 1, a + GRID], k);
        k += 6;
      }
    }
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, vertices, gl.STATIC_DRAW);
    const at = gl.getAttribLocation(wave, "at");
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indices, gl.STATIC_DRAW);
    gl.bindVertexArray(null);
    const turn = gl.getUniformLocation(wave, "turn");
    gl.viewport(0, 0, SIZE, SIZE);

    const pixel = new Uint8Array(4);
    const finish = () => {
      gl.bindFramebuffer(gl.FRAMEBUFFER, readback);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    };
    const drawFill = (n: number) => {
      gl.bindFramebuffer(gl.FRAMEBUFFER, readback);
      gl.disable(gl.DEPTH_TEST);
      gl.useProgram(fill);
      for (let i = 0; i < n; i++) gl.drawArrays(gl.TRIANGLES, 0, 3);
    };
    const drawGeometry = (into: WebGLFramebuffer) => (n: number) => {
      gl.bindFramebuffer(gl.FRAMEBUFFER, into);
      gl.enable(gl.DEPTH_TEST);
      gl.useProgram(wave);
      gl.bindVertexArray(vao);
      for (let i = 0; i < n; i++) {
        gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
        gl.uniform1f(turn, i * 0.1);
        gl.drawElements(gl.TRIANGLES, indices.length, gl.UNSIGNED_INT, 0);
      }
      gl.bindVertexArray(null);
      if (into !== colour && into !== readback) {
        gl.bindFramebuffer(gl.READ_FRAMEBUFFER, into);
        gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, colour);
        gl.blitFramebuffer(0, 0, SIZE, SIZE, 0, 0, SIZE, SIZE, gl.COLOR_BUFFER_BIT, gl.NEAREST);
      }
    };
    const timing = (draw: (n: number) => void, n: number) => {
      const t0 = now();
      draw(n);
      finish();
      return now() - t0;
    };
    /** Milliseconds per draw: warm up, double the count until a timing is long enough, best of three. */
    const measure = async (draw: (n: number) => void, warm: number, budget: number) => {
      await quiet(hooks);
      const w0 = now();
      for (let i = 0; i < 100 && now() - w0 < warm; i++) timing(draw, 1);
      let n = 1;
      let t = timing(draw, n);
      while (t < 6 && n < 64 && 2 * t <= budget) {
        n *= 2;
        t = timing(draw, n);
      }
      const best = Math.min(t, timing(draw, n), timing(draw, n));
      if (best <= 0) throw new Error("the clock did not move (a fake clock?)");
      return best / n;
    };

    const fillMs = await measure(drawFill, 15, 30);
    let plainMs = await measure(drawGeometry(colour), 10, 30);
    let msaa = 1;
    if (multisampled) {
      const msaaMs = await measure(drawGeometry(multisampled), 8, 30);
      plainMs = Math.min(plainMs, await measure(drawGeometry(colour), 0, 30));
      msaa = msaaMs / plainMs;
    }
    return {
      fill: (SIZE * SIZE) / fillMs / 1000,
      msaa,
      triangles: ((GRID - 1) * (GRID - 1) * 2) / plainMs / 1000,
      ms: now() - started,
      at: Date.now(),
    };
  } finally {
    gl.getExtension("WEBGL_lose_context")?.loseContext();
  }
}
