// The benchmark's anchor: one ray per pixel through the library's first-hit traversal alone.
import { BVHShaderGLSL } from "three-mesh-bvh";

export const ANCHOR_FRAGMENT = /* glsl */ `
precision highp float;
precision highp int;
precision highp usampler2D;
${BVHShaderGLSL.common_functions}
${BVHShaderGLSL.bvh_struct_definitions}
${BVHShaderGLSL.bvh_ray_functions}
uniform BVH bvh;
uniform vec2 resolution;
uniform vec3 camPos, camRight, camUp, camForward;
uniform float tanHalf;
out vec4 outColor;
void main() {
  vec2 ndc = gl_FragCoord.xy / resolution * 2.0 - 1.0;
  vec3 rd = normalize(camForward + ndc.x * tanHalf * resolution.x / resolution.y * camRight + ndc.y * tanHalf * camUp);
  uvec4 faceIndices; vec3 faceNormal; vec3 bary; float side; float dist;
  bool hit = bvhIntersectFirstHit(bvh, camPos, rd, faceIndices, faceNormal, bary, side, dist);
  outColor = vec4(hit ? faceNormal : vec3(0.0), dist);
}
`;
